/*
 * An outside program using the installed library the way any caller would: it opens a
 * pseudo-terminal, links it as COM5 in a folder named by $PERNIX_COM_DIR, answers as a reader
 * on the master side, and calls the exports it finds with dlopen/dlsym.
 *
 * usage: dlopen_e2e /path/to/libPernix.so
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "Pernix.h"

/* The master side of the pseudo-terminal; main opens it, and the reader thread reads requests from
   it and writes replies to it. */
static int g_master = -1;
/* Set by main after dlclose; the thread looks at it at least every 5 ms, its poll timeout. */
static volatile int g_stop = 0;
/* CHECK counts failures instead of exiting, so one run reports all of them. */
static int g_failures = 0;

#define CHECK(cond, ...)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "FAILED line %d: %s: ", __LINE__, #cond);                              \
            fprintf(stderr, __VA_ARGS__);                                                          \
            fprintf(stderr, "\n");                                                                 \
            ++g_failures;                                                                          \
        }                                                                                          \
    } while (0)

/* Loops until every byte is out: EAGAIN and EINTR retry, and any other error drops the rest. */
static void writeAll(const unsigned char* bytes, size_t size)
{
    while (size > 0) {
        ssize_t n = write(g_master, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= (size_t)n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
    }
}

/* Sends a reply frame: preamble, LEN, SW1 SW2 SW3, data, XOR check. */
static void sendReply(unsigned char sw3, const unsigned char* data, size_t size)
{
    /* Static, and reached only from answer on the reader thread; 8192 holds the largest reply
       here, 10 + 1284 + 1. */
    static unsigned char frame[8192];
    /* LEN counts the three status bytes, the data and the check byte: data size + 4. */
    size_t len = size + 4, at = 0;
    unsigned char check = 0;
    const unsigned char head[] = {0xAA, 0xAA, 0xAA, 0x96, 0x69, (unsigned char)(len >> 8), (unsigned char)len,
                                  0x00, 0x00, sw3};
    memcpy(frame, head, sizeof head);
    at = sizeof head;
    if (size > 0)
        memcpy(frame + at, data, size);
    at += size;
    /* The XOR runs from LEN through the data: with no data and 0x90, 00^04^00^00^90 = 0x94, the
       last byte of the log line main searches for. */
    for (size_t i = 5; i < at; ++i)
        check ^= frame[i];
    frame[at++] = check;
    writeAll(frame, at);
}

/* The reader: a SAM, and a card holding a text and a photo part. */
static void answer(const unsigned char* request)
{
    /* The command byte follows the five preamble bytes and two LEN bytes, and the parameter
       follows it. */
    unsigned char cmd = request[7], para = request[8];
    unsigned char data[2048];
    if (cmd == 0x11) {
        sendReply(0x90, NULL, 0);
    } else if (cmd == 0x12) {
        const unsigned char id[16] = {5, 0, 1, 0, 0x39, 0x30, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
        sendReply(0x90, id, sizeof id);
    } else if (cmd == 0x20 && para == 0x01) {
        const unsigned char found[4] = {0, 0, 0, 0};
        sendReply(0x9F, found, sizeof found);
    } else if (cmd == 0x20 && para == 0x02) {
        const unsigned char serial[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        sendReply(0x90, serial, sizeof serial);
    } else if (cmd == 0x30 && para == 0x01) {
        data[0] = 0x01; data[1] = 0x00; /* text 256 */
        data[2] = 0x04; data[3] = 0x00; /* photo 1024 */
        for (int i = 0; i < 1280; ++i)
            data[4 + i] = (unsigned char)(i < 256 ? 'T' : 'P');
        sendReply(0x90, data, 4 + 1280);
    } else {
        /* Any other command gets 0x41, the status main expects from SDT_ReadCardManage. */
        sendReply(0x41, NULL, 0);
    }
}

static void* readerThread(void* unused)
{
    (void)unused;
    unsigned char pending[4096];
    size_t have = 0;
    while (!g_stop) {
        struct pollfd pfd = {g_master, POLLIN, 0};
        /* The short timeout keeps the loop checking g_stop. */
        if (poll(&pfd, 1, 5) <= 0)
            continue;
        ssize_t n = read(g_master, pending + have, sizeof pending - have);
        if (n <= 0)
            continue;
        have += (size_t)n;
        while (have >= 7) {
            /* A frame is LEN plus 7, the preamble and LEN bytes: main's raw request has LEN 3 and
               totals 10 bytes. */
            size_t total = (size_t)((pending[5] << 8) | pending[6]) + 7;
            /* A bad first byte or a frame too large for the buffer drops everything held, so the
               next request starts clean. */
            if (pending[0] != 0xAA || total > sizeof pending) {
                have = 0;
                break;
            }
            if (have < total)
                break;
            answer(pending);
            /* Bytes after the answered frame stay for the next pass, so several requests in one
               read are all answered. */
            memmove(pending, pending + total, have - total);
            have -= total;
        }
    }
    return NULL;
}

/* A local pointer shadows the header's declaration, so the calls below read like ordinary ones. */
#define BIND(name)                                                                                 \
    typedef __typeof__(&name) name##_fn;                                                           \
    name##_fn name = (name##_fn)dlsym(lib, #name);                                                 \
    CHECK(name != NULL, "missing export")

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s libPernix.so\n", argv[0]);
        return 2;
    }
    char dir[] = "/tmp/pernix-e2e-XXXXXX";
    if (!mkdtemp(dir))
        return 2;
    g_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (g_master < 0 || grantpt(g_master) || unlockpt(g_master))
        return 2;
    char link[512], log[512];
    snprintf(link, sizeof link, "%s/COM5", dir);
    snprintf(log, sizeof log, "%s/debug.log", dir);
    if (symlink(ptsname(g_master), link) != 0)
        return 2;
    /* Keep the slave open and raw, so the terminal never echoes before the library sets it up. */
    int slave = open(ptsname(g_master), O_RDWR | O_NOCTTY);
    struct termios tio;
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    /* Both are set before dlopen, so they are in place before any call into the library. */
    setenv("PERNIX_COM_DIR", dir, 1);
    setenv("PERNIX_DEBUG_OUTPUT", log, 1);

    pthread_t thread;
    /* The thread runs before the library loads, so it answers from the first exchange on. */
    pthread_create(&thread, NULL, readerThread, NULL);

    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    BIND(SDT_OpenPort);
    BIND(SDT_ClosePort);
    BIND(SDT_GetSAMStatus);
    BIND(SDT_GetSAMIDToStr);
    BIND(SDT_StartFindIDCard);
    BIND(SDT_SelectIDCard);
    BIND(SDT_ReadBaseMsg);
    BIND(SDT_ReadCardManage);
    BIND(DMSDTCOMMU_Open);
    BIND(DMSDTCOMMU_SendBuffer);
    BIND(DMSDTCOMMU_RecvBuffer);
    BIND(DMSDTCOMMU_Close);
    /* Stops before any call through a null pointer. */
    if (g_failures)
        return 1;

    int r;
    /* Before SDT_OpenPort, the SAM status call returns 1. */
    CHECK((r = SDT_GetSAMStatus(5, 0)) == 1, "port not open: got %d", r);
    CHECK((r = SDT_OpenPort(5)) == 0x90, "open: got %d", r);
    CHECK((r = SDT_GetSAMStatus(5, 0)) == 0x90, "SAM status: got %d", r);
    char samId[41] = {0};
    CHECK((r = SDT_GetSAMIDToStr(5, samId, 0)) == 0x90, "SAM id: got %d", r);
    CHECK(strcmp(samId, "5-1-12345-1-2") == 0, "SAM id text: %s", samId);
    unsigned char buf[8192];
    CHECK((r = SDT_StartFindIDCard(5, buf, 0)) == 0x9F, "find: got %d", r);
    CHECK((r = SDT_SelectIDCard(5, buf, 0)) == 0x90, "select: got %d", r);
    /* The serial bytes 1..8 from the reader land in buf. */
    CHECK(buf[0] == 1 && buf[7] == 8, "select data");
    CHECK((r = SDT_ClosePort(5)) == 0x90, "close: got %d", r);

    unsigned char text[8192], photo[8192];
    int textLen = 0, photoLen = 0;
    /* The port was closed just before; with 1 as last argument the call reaches the reader itself,
       and the reply is split by its length header into 256 text and 1024 photo bytes. */
    CHECK((r = SDT_ReadBaseMsg(5, text, &textLen, photo, &photoLen, 1)) == 0x90, "read base: got %d", r);
    CHECK(textLen == 256 && photoLen == 1024, "lengths %d %d", textLen, photoLen);
    CHECK(text[0] == 'T' && text[255] == 'T' && photo[0] == 'P' && photo[1023] == 'P', "parts");
    CHECK((r = SDT_ReadCardManage(5, buf, buf, 1)) == 0x41, "unknown command status: got %d", r);

    CHECK((r = DMSDTCOMMU_Open(5)) == 1, "raw open: got %d", r);
    const unsigned char request[] = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x11, 0xFF, 0xED};
    CHECK((r = DMSDTCOMMU_SendBuffer(5, request, (int)sizeof request)) == 1, "raw send: got %d", r);
    int got = 0;
    /* Up to 200 polls 5 ms apart, about a second, until 11 bytes arrive: ten header bytes and the
       check, with the status at index 9. */
    for (int tries = 0; tries < 200 && got < 11; ++tries) {
        usleep(5000);
        r = DMSDTCOMMU_RecvBuffer(5, buf + got, 64 - got);
        got += r;
    }
    CHECK(got == 11 && buf[9] == 0x90, "raw reply: %d bytes", got);
    CHECK(DMSDTCOMMU_Close(5) == 1, "raw close");

    /* The library is closed before the thread stops, so the reader answers for as long as the
       library can call. */
    CHECK(dlclose(lib) == 0, "dlclose");
    g_stop = 1;
    pthread_join(thread, NULL);

    FILE* f = fopen(log, "rb");
    /* One byte stays reserved so the text is NUL-terminated for strstr. */
    char lines[65536] = {0};
    size_t n = f ? fread(lines, 1, sizeof lines - 1, f) : 0;
    if (f)
        fclose(f);
    /* The expected dump is the 0x90 reply with no data and check byte 0x94. */
    CHECK(n > 0 && strstr(lines, "SERIALPORT\r\ndm Read========\r\nAA-AA-AA-96-69-00-04-00-00-90-94-\r\n"),
          "debug output:\n%s", lines);
    struct stat st;
    /* Even through dlopen, the log is readable and writable by its owner only. */
    CHECK(stat(log, &st) == 0 && (st.st_mode & 0777) == 0600, "debug output mode");

    close(slave);
    close(g_master);
    unlink(link);
    unlink(log);
    rmdir(dir);
    if (g_failures) {
        fprintf(stderr, "%d check(s) failed\n", g_failures);
        return 1;
    }
    printf("end-to-end through dlopen: all checks passed\n");
    return 0;
}

// The USB reader's driver over libusb: the reader's first interface, one bulk endpoint each way.
#include "usb_driver.h"

#include "timing.h"

#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pernix {
namespace {

constexpr unsigned kTransferTimeoutMs = 1000; // one bulk transfer
constexpr long long kControlLimitMs = 3000;   // one control: a card read may take a while
constexpr size_t kInChunk = 16384;            // a multiple of every packet size: no overflow

// Builds "usb-<bus>-<port chain>:vid_xxxx&pid_xxxx" from the device's place in the bus tree; for
// example, bus 1 with ports 2 then 4 and ids 0x1234/0x5678 gives "usb-1-2.4:vid_1234&pid_5678". A
// negative depth (an error) adds no ports, leaving "usb-1-:vid_…".
std::string devicePath(libusb_device* dev, const libusb_device_descriptor& desc)
{
    uint8_t ports[8];
    const int depth = libusb_get_port_numbers(dev, ports, sizeof ports);
    std::string path = "usb-" + std::to_string(libusb_get_bus_number(dev)) + "-";
    for (int i = 0; i < depth; ++i)
        path += (i ? "." : "") + std::to_string(ports[i]);
    char ids[32];
    std::snprintf(ids, sizeof ids, ":vid_%04x&pid_%04x", desc.idVendor, desc.idProduct);
    return path + ids;
}

// Owns an open handle whose interface 0 is claimed, plus the bulk IN and OUT endpoint addresses
// found before opening; the destructor releases the interface and then closes the handle.
class LibusbDevice : public UsbDevice {
public:
    LibusbDevice(libusb_device_handle* handle, uint8_t in, uint8_t out)
        : m_handle(handle), m_in(in), m_out(out)
    {
    }
    ~LibusbDevice() override
    {
        libusb_release_interface(m_handle, 0);
        libusb_close(m_handle);
    }

    // Head and body differ only on sending, where SendHead first drops leftover reply bytes; both
    // reads draw from the same pending buffer, so a head read may leave bytes for the body read.
    bool control(UsbControl code, const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                 size_t* returned) override
    {
        *returned = 0;
        switch (code) {
        case UsbControl::SendHead:
            m_pending.clear(); // a new request: anything left from an old reply is stale
            return send(in, inSize);
        case UsbControl::SendBody:
            return send(in, inSize);
        case UsbControl::ReadHead:
        case UsbControl::ReadBody:
            return receive(out, outSize, returned);
        }
        // A code outside the four controls fails without touching the device.
        return false;
    }

private:
    // Repeats bulk transfers until every byte is out; a timed-out transfer still counts the bytes
    // it moved. The limit is checked only before each transfer, so one send can run to about 4 s
    // (a check at 2999 ms, then a 1000 ms transfer). Any other error fails at once, and bytes
    // already sent are not taken back.
    bool send(const uint8_t* bytes, size_t size)
    {
        const auto start = Clock::now();
        size_t done = 0;
        while (done < size) {
            if (elapsedMs(start) > kControlLimitMs)
                return false;
            int sent = 0;
            const int rc = libusb_bulk_transfer(m_handle, m_out, const_cast<uint8_t*>(bytes + done),
                                                static_cast<int>(size - done), &sent, kTransferTimeoutMs);
            if (rc != 0 && rc != LIBUSB_ERROR_TIMEOUT)
                return false;
            done += static_cast<size_t>(sent);
        }
        return true;
    }

    // The reader answers in packets; the driver keeps what a packet brought beyond the bytes
    // asked for, so that the head and the body can be asked for separately.
    bool receive(uint8_t* out, size_t size, size_t* returned)
    {
        const auto start = Clock::now();
        std::vector<uint8_t> chunk(kInChunk);
        while (m_pending.size() < size) {
            // Each transfer waits for the lesser of the time left and 1000 ms; for example, 2600
            // ms elapsed gives a 400 ms wait.
            const long long left = kControlLimitMs - elapsedMs(start);
            // Running out of time is not a failure: the call still succeeds with fewer bytes than
            // asked, or none, and the caller must check *returned.
            if (left <= 0)
                break;
            int got = 0;
            const int rc = libusb_bulk_transfer(m_handle, m_in, chunk.data(), static_cast<int>(chunk.size()),
                                                &got, static_cast<unsigned>(std::min<long long>(left, kTransferTimeoutMs)));
            if (rc != 0 && rc != LIBUSB_ERROR_TIMEOUT)
                return false;
            // A timed-out transfer may still have delivered some bytes, and they are kept.
            m_pending.insert(m_pending.end(), chunk.begin(), chunk.begin() + got);
        }
        const size_t n = std::min(size, m_pending.size());
        if (n > 0)
            std::memcpy(out, m_pending.data(), n);
        // Only the bytes handed out are dropped; the rest wait for the next read or the next
        // SendHead.
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(n));
        *returned = n;
        return true;
    }

    libusb_device_handle* m_handle;
    uint8_t m_in;
    uint8_t m_out;
    std::vector<uint8_t> m_pending;
};

// Finds the first bulk endpoint each way on interface 0.
bool findEndpoints(libusb_device* dev, uint8_t& in, uint8_t& out)
{
    libusb_config_descriptor* config = nullptr;
    // Only the first alternate setting of interface 0 is searched, and the descriptor is freed on
    // every path after it is obtained.
    if (libusb_get_active_config_descriptor(dev, &config) != 0 || !config)
        return false;
    bool haveIn = false;
    bool haveOut = false;
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
        for (int i = 0; i < alt.bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[i];
            if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                continue;
            if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN && !haveIn) {
                in = ep.bEndpointAddress;
                haveIn = true;
            } else if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_OUT && !haveOut) {
                out = ep.bEndpointAddress;
                haveOut = true;
            }
        }
    }
    libusb_free_config_descriptor(config);
    return haveIn && haveOut;
}

class LibusbDriver : public UsbDriver {
public:
    ~LibusbDriver() override
    {
        if (m_context)
            libusb_exit(m_context);
    }

    std::vector<std::string> devicePaths() override
    {
        std::vector<std::string> paths;
        // Returning false keeps the walk going, so every device with a readable descriptor is
        // listed.
        forEachDevice([&](libusb_device* dev, const libusb_device_descriptor& desc) {
            paths.push_back(devicePath(dev, desc));
            return false;
        });
        return paths;
    }

    std::unique_ptr<UsbDevice> open(const std::string& path) override
    {
        std::unique_ptr<UsbDevice> result;
        // The path is rebuilt for each device and compared exactly; the walk stops at the first
        // match even when opening it fails, so the result is then null.
        forEachDevice([&](libusb_device* dev, const libusb_device_descriptor& desc) {
            if (devicePath(dev, desc) != path)
                return false;
            result = openDevice(dev);
            return true;
        });
        return result;
    }

private:
    // libusb is set up on first use and only once; after a failed setup, later listings are empty
    // and opens give null without retrying.
    libusb_context* context()
    {
        if (!m_initTried) {
            m_initTried = true;
            if (libusb_init(&m_context) != 0)
                m_context = nullptr;
        }
        return m_context;
    }

    template <class Visit>
    void forEachDevice(Visit visit)
    {
        libusb_context* ctx = context();
        if (!ctx)
            return;
        libusb_device** list = nullptr;
        // A negative count (an error) skips the loop; the list is freed with its devices
        // unreferenced.
        const ssize_t count = libusb_get_device_list(ctx, &list);
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor desc{};
            // A device whose descriptor cannot be read is skipped, so it is neither listed nor
            // openable.
            if (libusb_get_device_descriptor(list[i], &desc) != 0)
                continue;
            if (visit(list[i], desc))
                break;
        }
        if (list)
            libusb_free_device_list(list, 1);
    }

    static std::unique_ptr<UsbDevice> openDevice(libusb_device* dev)
    {
        uint8_t in = 0;
        uint8_t out = 0;
        if (!findEndpoints(dev, in, out))
            return nullptr;
        libusb_device_handle* handle = nullptr;
        if (libusb_open(dev, &handle) != 0 || !handle)
            return nullptr;
        // The kernel driver is detached automatically so that interface 0 can be claimed even when
        // the kernel holds it; a failed claim closes the handle.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        if (libusb_claim_interface(handle, 0) != 0) {
            libusb_close(handle);
            return nullptr;
        }
        return std::make_unique<LibusbDevice>(handle, in, out);
    }

    libusb_context* m_context = nullptr;
    bool m_initTried = false;
};

} // namespace

// Makes no libusb call itself; the context is created on the first listing or open.
std::unique_ptr<UsbDriver> makeLibusbDriver()
{
    return std::make_unique<LibusbDriver>();
}

} // namespace pernix

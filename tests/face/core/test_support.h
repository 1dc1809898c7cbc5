/*
 * Test helpers. ScratchDir makes a unique temporary folder and removes it with its contents when
 * destroyed. WriteBytes and ReadBytes move whole files as raw bytes. Le32 encodes lengths
 * little-endian, and TempDirOverride sets TMPDIR, then restores or unsets it when destroyed.
 */
#pragma once

// Small helpers shared by the core's tests: a scratch folder and whole-file reads and writes.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace qjtest {

class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qjcore-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place; if it fails, m_path stays empty and file()
        // gives paths under "/".
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        // Adds the owner's permissions back first so remove_all can go into folders a test made
        // unreadable; errors land in ec and are ignored.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Least significant byte first: 5 becomes 05 00 00 00.
inline std::string Le32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

// Sets TMPDIR for the life of the object.
class TempDirOverride {
public:
    explicit TempDirOverride(const std::string& dir)
    {
        const char* old = std::getenv("TMPDIR");
        // m_had tells an unset TMPDIR apart from an empty one, so the destructor can put back
        // exactly what was there.
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TempDirOverride()
    {
        if (m_had)
            ::setenv("TMPDIR", m_old.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    bool m_had = false;
    std::string m_old;
};

} // namespace qjtest

/*
 * Test helpers that create a fresh temporary directory and delete it, with everything inside it,
 * when the object is destroyed. TempDir only holds such a directory. ComDir also sets
 * PERNIX_COM_DIR to its path for the object's lifetime. Its link and unlink put or remove a
 * COM<port> symbolic link to a device there, which is how a test makes a port's device present or
 * missing.
 */
#include "com_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace pernix::test {

TempDir::TempDir()
{
    std::string templ = (std::filesystem::temp_directory_path() / "pernix-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why it gets the string's writable buffer.
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = templ;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// PERNIX_COM_DIR is overwritten with this directory, and the destructor removes the variable
// before deleting the directory.
ComDir::ComDir()
{
    std::string templ = (std::filesystem::temp_directory_path() / "pernix-com-XXXXXX").string();
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = templ;
    ::setenv("PERNIX_COM_DIR", m_path.c_str(), 1);
}

ComDir::~ComDir()
{
    ::unsetenv("PERNIX_COM_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void ComDir::link(int port, const std::string& device)
{
    // Any existing entry is removed first, because symlink fails on a name that already exists;
    // relinking a port therefore replaces its link.
    const std::string name = m_path + "/COM" + std::to_string(port);
    ::unlink(name.c_str());
    if (::symlink(device.c_str(), name.c_str()) != 0)
        throw std::runtime_error("symlink failed");
}

void ComDir::unlink(int port)
{
    ::unlink((m_path + "/COM" + std::to_string(port)).c_str());
}

} // namespace pernix::test

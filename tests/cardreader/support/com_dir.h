// A private folder of COM links for one test, named by $PERNIX_COM_DIR while it lives.
#pragma once

#include <string>

namespace pernix::test {

class ComDir {
public:
    ComDir();
    ~ComDir();
    ComDir(const ComDir&) = delete;
    ComDir& operator=(const ComDir&) = delete;

    // Makes COM<port> a link to `device`.
    void link(int port, const std::string& device);
    void unlink(int port);
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// A private temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

} // namespace pernix::test

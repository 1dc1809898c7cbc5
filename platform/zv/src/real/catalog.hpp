// The real cameras seen since the start: what each node told of itself, what keeps its index
// across unplugging and plugging in again, its role and the formats that serve its subtypes.
#pragma once

#include "backend.hpp"
#include "zv/cameras.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zv::real {

// What a capture node tells of itself.
struct Facts {
    std::string node;
    std::string card;          // the driver's name of the camera
    std::string busInfo;
    std::string vendor;        // USB ids in hexadecimal, "" for other buses
    std::string product;
    std::string serial;
    std::string interfaceName; // the USB interface's own name, often naming an infrared function
    std::string byPath;
    std::string interfaceNumber;
    std::string nodeIndex;
    std::vector<std::uint32_t> formats;                 // the convertible ones, in driver order
    std::map<std::uint32_t, std::vector<ZvSize>> sizes; // by format, in driver order
};

struct Camera {
    int index = -1;
    std::string port;   // where it was last seen, and what it is
    std::string serial; // its USB serial number and what it is; "" without one
    Facts facts;
    bool attached = false;
    int role = ZV_ROLE_ASSIST;
    std::map<int, std::uint32_t> served; // subtype bit -> format
    std::shared_ptr<const CameraInfo> info;
};

class Catalog {
public:
    void reset(std::shared_ptr<DeviceIo> io);
    std::shared_ptr<DeviceIo> io();

    std::vector<cameras::Change> rescan();
    // The first enumeration, for a caller that comes before zd's device thread.
    void scanOnce();
    bool settling();

    std::vector<int> attached();
    bool isAttached(int camera);
    std::shared_ptr<const CameraInfo> info(int camera);
    std::optional<cameras::StreamFormat> streamFormat(int camera, int subtype);
    // The node of an attached camera, "" otherwise.
    std::string node(int camera);
    std::string name(int camera);

private:
    using Clock = std::chrono::steady_clock;
    enum class Probe { Camera, NotACamera, Denied, Gone };

    Probe probe(DeviceIo &io, const std::string &node, Facts &facts);
    void listSizes(DeviceIo &io, int fd, std::uint32_t fourcc, std::vector<ZvSize> &sizes);
    std::vector<cameras::Change> rescanLocked();

    std::mutex m_scan; // one enumeration at a time; taken before m_mutex
    std::mutex m_mutex;
    std::shared_ptr<DeviceIo> m_io;
    bool m_scanned = false;
    std::vector<Camera> m_cameras;                // by index
    std::map<std::string, Clock::time_point> m_denied; // nodes not opened yet, since
    std::set<std::string> m_givenUp;              // nodes not opened within the time given
};

Catalog &catalog();

} // namespace zv::real

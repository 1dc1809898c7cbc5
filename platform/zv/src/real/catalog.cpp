// Enumeration of the real cameras: probing each capture node, identities and stable indices,
// roles, the subtype table and the resolution lists.
#include "catalog.hpp"

#include "formats.hpp"
#include "roles.hpp"

#include "Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>

namespace zv::real {

namespace {

// How long a node that refuses to open with EACCES or EPERM is waited for (its permissions may
// still be changing) before it is given up and logged once; while any such node is still within
// this time, settling() reports true.
constexpr auto kSettleTime = std::chrono::seconds(2);

void logLine(int level, const std::string &text)
{
    // Each line is tagged "zv" and ends in CRLF; the level is chosen by the caller, and
    // rescanLocked passes error only for lines starting with "cannot".
    log_OutputEx(level, "(%s)  %s\r\n", "zv", text.c_str());
}

// Numbered nodes in number order, so that cameras seen together get their indices in that order.
bool nodeOrder(const std::string &a, const std::string &b)
{
    // Reads the trailing digits of a node path as a number, for example 10 from "/dev/video10", or
    // -1 when there are none. Comparing these numbers puts "/dev/video2" before "/dev/video10",
    // which plain string order would reverse. Equal numbers fall back to string order.
    auto number = [](const std::string &node) {
        std::size_t at = node.size();
        while (at > 0 && std::isdigit(static_cast<unsigned char>(node[at - 1])))
            --at;
        return at < node.size() ? std::stol(node.substr(at)) : -1L;
    };
    const long na = number(a);
    const long nb = number(b);
    return na != nb ? na < nb : a < b;
}

std::string text(const __u8 *bytes, std::size_t size)
{
    // V4L2 fills fixed-size byte arrays that need not end in a NUL, so strnlen stops at the
    // array's size at most.
    return std::string(reinterpret_cast<const char *>(bytes), strnlen(reinterpret_cast<const char *>(bytes), size));
}

// What tells a camera again after it was unplugged: the port it is on with what it is, and its
// USB serial number where it has one, which follows it to any port ("" without one).
std::string portIdentity(const Facts &f)
{
    // Fields are joined with ':'. For a camera that is not on USB, the vendor, product, interface
    // and index parts are "" because sysfsAttr finds no such files, so the bus info and card name
    // carry the identity.
    return f.busInfo + ":" + f.vendor + ":" + f.product + ":" + f.card + ":if" + f.interfaceNumber + ":" + f.nodeIndex;
}

std::string serialIdentity(const Facts &f)
{
    // Without a serial number, or on a bus with no USB vendor id, the result is "", and
    // rescanLocked then matches the camera by its port alone.
    if (f.serial.empty() || f.vendor.empty())
        return {};
    return f.vendor + ":" + f.product + ":" + f.serial + ":if" + f.interfaceNumber + ":" + f.nodeIndex;
}

std::string describeCamera(const Camera &c)
{
    // Role values 1 to 3 index this table in the order shown; any other value prints "?".
    static const char *roles[] = {"?", "main", "assist", "infrared"};
    static const char *names[] = {"YUY2", "MJPG", "UYVY", "RGB24", "H264"};
    std::string line = "camera " + std::to_string(c.index) + " \"" + c.facts.card + "\" on " + c.facts.node +
                       ": role " + roles[c.role >= 1 && c.role <= 3 ? c.role : 0];
    if (!c.facts.vendor.empty())
        line += ", usb " + c.facts.vendor + ":" + c.facts.product + (c.facts.serial.empty() ? "" : ":" + c.facts.serial);
    line += ", subtypes";
    for (const auto &[subtype, fourcc] : c.served) {
        // A subtype key must be a single bit from 1 up to 1<<4, because its bit position indexes
        // `names`. For example, subtype 2 gives bit 1, which prints "MJPG".
        const int bit = __builtin_ctz(static_cast<unsigned>(subtype));
        line += std::string(" ") + names[bit] + "(" + fourccText(fourcc) + ")";
    }
    for (std::uint32_t fourcc : c.facts.formats) {
        line += "; " + fourccText(fourcc);
        // at() finds an entry for every format in `formats`, because probe adds a format to
        // `formats` and to `sizes` together.
        for (const ZvSize &s : c.facts.sizes.at(fourcc))
            line += " " + std::to_string(s.width) + "x" + std::to_string(s.height);
    }
    return line;
}

std::shared_ptr<const CameraInfo> infoOf(const Camera &camera)
{
    // Built once for each new camera. `subtypes` ORs together every served bit, and each subtype
    // gets a copy of its format's size list. Callers share the const object, so a caller that
    // still holds an older info keeps it unchanged.
    auto info = std::make_shared<CameraInfo>();
    info->role = camera.role;
    for (const auto &[subtype, fourcc] : camera.served) {
        info->subtypes |= subtype;
        info->resolutions[subtype] = camera.facts.sizes.at(fourcc);
    }
    return info;
}

} // namespace

Catalog &catalog()
{
    // One catalog for the whole process, built on first use.
    static Catalog c;
    return c;
}

void Catalog::reset(std::shared_ptr<DeviceIo> io)
{
    // m_scan is taken first, the same order rescan uses, so a reset waits for a running scan to
    // finish. Clearing m_scanned and the cameras makes indices restart at 0, and the next
    // attached() scans again.
    std::lock_guard<std::mutex> scan(m_scan);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_io = std::move(io);
    m_scanned = false;
    m_cameras.clear();
    m_denied.clear();
    m_givenUp.clear();
}

std::shared_ptr<DeviceIo> Catalog::io()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Falls back to the real Linux device layer when reset never set one.
    if (!m_io)
        m_io = linuxDeviceIo();
    return m_io;
}

void Catalog::listSizes(DeviceIo &io, int fd, std::uint32_t fourcc, std::vector<ZvSize> &sizes)
{
    auto add = [&sizes](ZvSize size) {
        // Only distinct, positive sizes are kept, in the order the driver reports them.
        const bool seen = std::any_of(sizes.begin(), sizes.end(),
                                      [size](const ZvSize &s) { return s.width == size.width && s.height == size.height; });
        if (!seen && size.width > 0 && size.height > 0)
            sizes.push_back(size);
    };
    for (__u32 i = 0; i < 256; ++i) {
        v4l2_frmsizeenum e {};
        e.index = i;
        e.pixel_format = fourcc;
        // The first index the driver rejects ends the list; 256 entries at most are read.
        if (io.ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &e) != 0)
            break;
        if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            add({static_cast<int>(e.discrete.width), static_cast<int>(e.discrete.height)});
        } else {
            const auto &s = e.stepwise;
            for (const ZvSize &size : standardSizes(s.min_width, s.max_width, s.step_width, s.min_height,
                                                    s.max_height, s.step_height))
                add(size);
            // A stepwise or continuous range comes as a single entry at index 0. It is expanded
            // through standardSizes, and the loop stops there.
            break;
        }
    }
    if (sizes.empty()) {
        // A driver that does not list its sizes: the size it makes of a common one.
        v4l2_format format {};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.pixelformat = fourcc;
        format.fmt.pix.width = 640;
        format.fmt.pix.height = 480;
        // TRY_FMT lets the driver change the width and height. The result counts only if the
        // driver kept the asked-for fourcc.
        if (io.ioctl(fd, VIDIOC_TRY_FMT, &format) == 0 && format.fmt.pix.pixelformat == fourcc)
            add({static_cast<int>(format.fmt.pix.width), static_cast<int>(format.fmt.pix.height)});
    }
}

Catalog::Probe Catalog::probe(DeviceIo &io, const std::string &node, Facts &facts)
{
    const int fd = io.open(node, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? Probe::Denied : Probe::Gone;
    Probe result = Probe::NotACamera;
    v4l2_capability cap {};
    if (io.ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
        // When DEVICE_CAPS is set, device_caps describes this node alone, while `capabilities`
        // covers the whole device. The node's own caps keep a node that cannot capture from being
        // taken as a camera.
        const __u32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING)) {
            facts.node = node;
            facts.card = text(cap.card, sizeof cap.card);
            facts.busInfo = text(cap.bus_info, sizeof cap.bus_info);
            for (__u32 i = 0; i < 64; ++i) {
                v4l2_fmtdesc desc {};
                desc.index = i;
                desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
                if (io.ioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0)
                    break;
                // Skips formats emulated by a conversion layer, formats that cannot be converted,
                // and formats already listed, so each fourcc appears once.
                if ((desc.flags & V4L2_FMT_FLAG_EMULATED) || !convertible(desc.pixelformat) ||
                    facts.sizes.count(desc.pixelformat))
                    continue;
                std::vector<ZvSize> sizes;
                listSizes(io, fd, desc.pixelformat, sizes);
                // A format with no size is dropped, so `formats` and the keys of `sizes` always
                // hold the same set.
                if (sizes.empty())
                    continue;
                facts.formats.push_back(desc.pixelformat);
                facts.sizes[desc.pixelformat] = std::move(sizes);
            }
            if (!facts.formats.empty())
                result = Probe::Camera;
        }
    }
    // The fd is closed before the sysfs reads, which look attributes up by node name and not
    // through the fd.
    io.close(fd);
    if (result == Probe::Camera) {
        // "device/.." goes up from the interface's directory to the USB device. For attributes
        // that are missing, as on other buses, the result is "".
        facts.vendor = io.sysfsAttr(node, "device/../idVendor");
        facts.product = io.sysfsAttr(node, "device/../idProduct");
        facts.serial = io.sysfsAttr(node, "device/../serial");
        facts.interfaceName = io.sysfsAttr(node, "device/interface");
        facts.interfaceNumber = io.sysfsAttr(node, "device/bInterfaceNumber");
        facts.nodeIndex = io.sysfsAttr(node, "index");
        facts.byPath = io.byPath(node);
    }
    return result;
}

std::vector<cameras::Change> Catalog::rescan()
{
    // m_scan is held through the whole enumeration, so two scans never overlap and never both add
    // the same camera.
    std::lock_guard<std::mutex> scan(m_scan);
    return rescanLocked();
}

void Catalog::scanOnce()
{
    std::lock_guard<std::mutex> scan(m_scan);
    bool scanned = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        scanned = m_scanned;
    }
    // Only the first caller scans. A caller that arrives during another scan waits on m_scan, then
    // finds m_scanned set and returns.
    if (!scanned)
        rescanLocked();
}

std::vector<cameras::Change> Catalog::rescanLocked()
{
    // io() takes m_mutex only briefly; m_mutex is not held while nodes are probed.
    const std::shared_ptr<DeviceIo> device = io();
    std::vector<std::string> nodes = device->nodes();
    // Sorting gives cameras found in the same scan their indices in node-number order.
    std::sort(nodes.begin(), nodes.end(), nodeOrder);

    // Probe outside the lock: opening nodes takes time, and the program asks meanwhile.
    std::vector<Facts> found;
    std::vector<std::string> denied;
    for (const std::string &node : nodes) {
        Facts facts;
        switch (probe(*device, node, facts)) {
        case Probe::Camera: found.push_back(std::move(facts)); break;
        case Probe::Denied: denied.push_back(node); break;
        default: break;
        }
    }

    // Read before the lock too; the rules are wanted only when a camera is new, but cost little.
    const std::vector<RoleRule> rules = found.empty() ? std::vector<RoleRule>() : readRoleRules();

    std::vector<Camera *> fresh;
    std::vector<cameras::Change> changes;
    std::vector<std::string> lines;
    // One time point is shared by every permission check in this scan.
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scanned = true;

    // Nodes that could not be opened: waited for while their permissions may still change.
    std::map<std::string, Clock::time_point> stillDenied;
    for (const std::string &node : denied) {
        if (m_givenUp.count(node))
            continue;
        // A node denied for the first time starts its wait now. Example: denied at t=0, it stays
        // in m_denied; in a scan at t=2s or later it moves to m_givenUp and logs one error.
        const auto since = m_denied.count(node) ? m_denied[node] : now;
        if (now - since < kSettleTime) {
            stillDenied[node] = since;
        } else {
            m_givenUp.insert(node);
            lines.push_back("cannot open " + node + " (" + std::strerror(EACCES) +
                            "): is the user in the group the node belongs to (video)?");
        }
    }
    // Nodes not denied in this scan leave m_denied.
    m_denied.swap(stillDenied);
    // A node that is no longer denied is forgotten here, so if it is denied again later it gets a
    // fresh wait and a fresh log line.
    std::erase_if(m_givenUp, [&denied](const std::string &node) {
        return std::find(denied.begin(), denied.end(), node) == denied.end();
    });

    // Indexed by camera index; this works because m_cameras[i].index == i always holds, since
    // cameras are only ever appended.
    std::vector<bool> present(m_cameras.size(), false);
    // Reserving here keeps the pointers stored in `fresh` valid while push_back adds cameras
    // inside the loop.
    m_cameras.reserve(m_cameras.size() + found.size());
    for (Facts &facts : found) {
        // The same port first, so that two cameras of one make, which often share a "serial
        // number", keep their own indices; then the serial number, for a camera on another port.
        const std::string port = portIdentity(facts);
        const std::string serial = serialIdentity(facts);
        auto known = std::find_if(m_cameras.begin(), m_cameras.end(), [&](const Camera &c) {
            // The !present test keeps two nodes found in one scan from claiming the same known
            // camera.
            return !present[c.index] && c.port == port;
        });
        if (known == m_cameras.end() && !serial.empty())
            known = std::find_if(m_cameras.begin(), m_cameras.end(), [&](const Camera &c) {
                return !present[c.index] && c.serial == serial;
            });
        if (known == m_cameras.end()) {
            Camera camera;
            // A new camera takes the next position. No camera is ever removed, so an index is
            // never reused.
            camera.index = static_cast<int>(m_cameras.size());
            camera.port = port;
            camera.serial = serial;
            camera.served = serveSubtypes(facts.formats);
            camera.facts = std::move(facts);
            m_cameras.push_back(std::move(camera));
            present.push_back(true);
            fresh.push_back(&m_cameras.back());
            continue;
        }
        present[known->index] = true;
        // The port is refreshed, so a camera that was matched by its serial number on a new port
        // is matched by that port next time. Its other facts, served formats and info stay as
        // first seen, apart from the node.
        known->port = port;
        known->facts.node = facts.node; // the node may have another number after replugging
    }
    if (!fresh.empty()) {
        std::vector<const Camera *> before;
        for (const Camera &c : m_cameras) {
            if (std::find(fresh.begin(), fresh.end(), &c) == fresh.end())
                before.push_back(&c);
        }
        // Roles are decided only for new cameras, alongside every earlier camera whether it is
        // attached or not.
        decideRoles(fresh, before, rules);
        for (Camera *camera : fresh) {
            camera->info = infoOf(*camera);
            lines.push_back(describeCamera(*camera));
        }
    }
    // Removals are listed before arrivals. Clearing the node is extra, since node() already
    // returns "" for a detached camera.
    for (Camera &camera : m_cameras) {
        if (camera.attached && !present[camera.index]) {
            changes.push_back({camera.index, false});
            lines.push_back("camera " + std::to_string(camera.index) + " removed (" + camera.facts.node + ")");
            camera.facts.node.clear();
        }
    }
    for (Camera &camera : m_cameras) {
        if (!camera.attached && present[camera.index]) {
            changes.push_back({camera.index, true});
            // New cameras were already described in full, so only cameras seen before get a "back
            // on" line.
            if (std::find(fresh.begin(), fresh.end(), &camera) == fresh.end())
                lines.push_back("camera " + std::to_string(camera.index) + " back on " + camera.facts.node);
        }
        camera.attached = present[camera.index];
    }
    for (const std::string &line : lines)
        logLine(line.rfind("cannot", 0) == 0 ? LOG_LEVEL_ERROR : LOG_LEVEL_INFO, line);
    return changes;
}

bool Catalog::settling()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // True while any denied node is still within kSettleTime.
    return !m_denied.empty();
}

std::vector<int> Catalog::attached()
{
    // Only attached() and isAttached() trigger the first scan. info, streamFormat, node and name
    // read whatever the catalog already holds.
    scanOnce();
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int> out;
    for (const Camera &c : m_cameras) {
        if (c.attached)
            out.push_back(c.index);
    }
    return out;
}

bool Catalog::isAttached(int camera)
{
    scanOnce();
    std::lock_guard<std::mutex> lock(m_mutex);
    return camera >= 0 && static_cast<std::size_t>(camera) < m_cameras.size() && m_cameras[camera].attached;
}

std::shared_ptr<const CameraInfo> Catalog::info(int camera)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Info is returned for detached cameras too; an index out of range gives null.
    return camera >= 0 && static_cast<std::size_t>(camera) < m_cameras.size() ? m_cameras[camera].info : nullptr;
}

std::optional<cameras::StreamFormat> Catalog::streamFormat(int camera, int subtype)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (camera < 0 || static_cast<std::size_t>(camera) >= m_cameras.size() || !m_cameras[camera].attached)
        return std::nullopt;
    const Camera &c = m_cameras[camera];
    const auto it = c.served.find(subtype);
    if (it == c.served.end())
        return std::nullopt;
    // Nothing is returned for a detached camera or an unserved subtype. Otherwise the result is
    // the node, the fourcc serving that subtype and the fourcc's size list.
    return cameras::StreamFormat{c.facts.node, it->second, c.facts.sizes.at(it->second)};
}

std::string Catalog::node(int camera)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return camera >= 0 && static_cast<std::size_t>(camera) < m_cameras.size() && m_cameras[camera].attached
               ? m_cameras[camera].facts.node
               : std::string();
}

std::string Catalog::name(int camera)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Unlike node(), a detached camera still gives the card name from its last probe.
    return camera >= 0 && static_cast<std::size_t>(camera) < m_cameras.size() ? m_cameras[camera].facts.card
                                                                               : std::string();
}

} // namespace zv::real

namespace zv::cameras {

void setDeviceIo(std::shared_ptr<DeviceIo> io)
{
    // Replacing the device layer drops every known camera.
    real::catalog().reset(std::move(io));
}

std::shared_ptr<DeviceIo> deviceIo()
{
    return real::catalog().io();
}

std::vector<Change> rescan()
{
    return real::catalog().rescan();
}

bool settling()
{
    return real::catalog().settling();
}

std::optional<StreamFormat> streamFormat(int camera, int subtype)
{
    return real::catalog().streamFormat(camera, subtype);
}

std::vector<int> attached()
{
    return real::catalog().attached();
}

std::string cameraName(int camera)
{
    return real::catalog().name(camera);
}

std::string fourccName(std::uint32_t fourcc)
{
    return real::fourccText(fourcc);
}

} // namespace zv::cameras

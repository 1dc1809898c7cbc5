// Camera roles: the settings file's rules, then the heuristics.
#include "roles.hpp"

#include "formats.hpp"

#include "Log.h"
#include "winshim/station_settings.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace zv::real {

namespace {

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string &text)
{
    // Only spaces and tabs are trimmed; an all-blank text gives an empty string.
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// A USB id must be exactly four hexadecimal digits, in any letter case.
bool isHexId(const std::string &text)
{
    return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool matches(const RoleRule &rule, const Facts &facts)
{
    switch (rule.match) {
    case RoleRule::Match::Usb:
        // Rule ids were lowered when parsed, so ids match in any case. The serial is compared
        // exactly, and an empty one matches every serial.
        return lower(facts.vendor) == rule.vendor && lower(facts.product) == rule.product &&
               (rule.serial.empty() || facts.serial == rule.serial);
    case RoleRule::Match::Name:
        return lower(facts.card).find(lower(rule.text)) != std::string::npos;
    case RoleRule::Match::Path:
        // A camera without a by-path id never matches a path rule.
        return !facts.byPath.empty() && facts.byPath == rule.text;
    }
    return false;
}

// "IR" as a word of its own, or "infrared" anywhere.
bool namesInfrared(const std::string &name)
{
    if (lower(name).find("infrared") != std::string::npos)
        return true;
    // The IR search is case-sensitive and needs non-alphanumeric neighbours on both sides. "USB IR
    // Camera" and "Cam-IR" match; "IRIS" and "AIR" do not.
    for (std::size_t at = name.find("IR"); at != std::string::npos; at = name.find("IR", at + 1)) {
        const bool startsWord = at == 0 || !std::isalnum(static_cast<unsigned char>(name[at - 1]));
        const bool endsWord = at + 2 >= name.size() || !std::isalnum(static_cast<unsigned char>(name[at + 2]));
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

bool looksInfrared(const Facts &facts)
{
    // Counts as grey-only only with at least one format, since all_of is true for an empty list.
    const bool greyOnly = !facts.formats.empty() && std::all_of(facts.formats.begin(), facts.formats.end(), isGrey);
    return greyOnly || namesInfrared(facts.card) || namesInfrared(facts.interfaceName);
}

long long largestArea(const Camera &camera)
{
    long long largest = 0;
    for (const auto &[fourcc, sizes] : camera.facts.sizes) {
        for (const ZvSize &s : sizes)
            largest = std::max(largest, static_cast<long long>(s.width) * s.height);
    }
    return largest;
}

} // namespace

std::optional<RoleRule> parseRoleRule(const std::string &text, std::string &error)
{
    // The last ';' splits off the role, so a name or path may itself contain ';'.
    const std::size_t semicolon = text.rfind(';');
    if (semicolon == std::string::npos) {
        error = "no ';<role>' at the end";
        return std::nullopt;
    }
    RoleRule rule;
    const std::string role = lower(trim(text.substr(semicolon + 1)));
    if (role == "main")
        rule.role = ZV_ROLE_MAIN;
    else if (role == "assist")
        rule.role = ZV_ROLE_ASSIST;
    else if (role == "infrared")
        rule.role = ZV_ROLE_INFRARED;
    else {
        error = "the role is not main, assist or infrared";
        return std::nullopt;
    }
    const std::string match = trim(text.substr(0, semicolon));
    const std::size_t colon = match.find(':');
    // With no ':', the whole match is the kind and rest is empty.
    const std::string kind = lower(match.substr(0, colon));
    const std::string rest = colon == std::string::npos ? std::string() : match.substr(colon + 1);
    if (kind == "usb") {
        // Example: "usb:1A2B:3C4D:x1;main" gives rest "1A2B:3C4D:x1", vendor "1a2b", product
        // "3c4d" and serial "x1", which keeps its case. Without a third ':', the product runs to
        // the end and the serial is empty.
        const std::size_t second = rest.find(':');
        const std::size_t third = second == std::string::npos ? std::string::npos : rest.find(':', second + 1);
        rule.match = RoleRule::Match::Usb;
        rule.vendor = lower(rest.substr(0, second));
        rule.product = second == std::string::npos ? std::string() : lower(rest.substr(second + 1, third - second - 1));
        rule.serial = third == std::string::npos ? std::string() : rest.substr(third + 1);
        if (!isHexId(rule.vendor) || !isHexId(rule.product)) {
            error = "a USB match is usb:VVVV:PPPP or usb:VVVV:PPPP:serial, in hexadecimal";
            return std::nullopt;
        }
    } else if (kind == "name" || kind == "path") {
        rule.match = kind == "name" ? RoleRule::Match::Name : RoleRule::Match::Path;
        // The text is kept as written after the colon. Name matching ignores letter case; path
        // matching does not.
        rule.text = rest;
        if (rest.empty()) {
            error = "the " + kind + " to match is empty";
            return std::nullopt;
        }
    } else {
        error = "the match is not usb:, name: or path:";
        return std::nullopt;
    }
    return rule;
}

std::vector<RoleRule> readRoleRules()
{
    std::vector<RoleRule> rules;
    // Keys are read in number order and gaps are skipped. Among several matching rules the first
    // one read wins, so precedence follows the key numbers.
    for (int i = 1; i <= 32; ++i) {
        const std::string key = "Camera" + std::to_string(i);
        const std::string value = winshim::stationSetting("ZV", key.c_str());
        if (value.empty())
            continue;
        std::string error;
        if (auto rule = parseRoleRule(value, error)) {
            rules.push_back(*rule);
        } else {
            // Read again whenever a camera is new: say it once.
            static std::set<std::string> told;
            if (told.insert(key + "=" + value).second)
                log_OutputEx(LOG_LEVEL_ERROR, "(%s)  [ZV] %s=%s is left out: %s\r\n", "zv", key.c_str(), value.c_str(),
                             error.c_str());
        }
    }
    return rules;
}

void decideRoles(const std::vector<Camera *> &fresh, const std::vector<const Camera *> &known,
                 const std::vector<RoleRule> &rules)
{
    std::vector<Camera *> colour;
    // A rule wins over the infrared heuristics. Cameras that are neither ruled nor infrared wait
    // as colour candidates.
    for (Camera *camera : fresh) {
        const auto rule = std::find_if(rules.begin(), rules.end(),
                                       [camera](const RoleRule &r) { return matches(r, camera->facts); });
        if (rule != rules.end())
            camera->role = rule->role;
        else if (looksInfrared(camera->facts))
            camera->role = ZV_ROLE_INFRARED;
        else
            colour.push_back(camera);
    }
    // The face cameras and whether a document camera is known, counting the rules' choices.
    bool mainKnown = false;
    // Counted as face cameras: every colour candidate, plus every assist camera among the known
    // cameras and the fresh cameras already given a role. Infrared cameras never count.
    int faceCameras = static_cast<int>(colour.size());
    long long largestFaceCamera = 0;
    auto count = [&](const Camera &camera) {
        if (camera.role == ZV_ROLE_MAIN)
            mainKnown = true;
        if (camera.role == ZV_ROLE_ASSIST) {
            ++faceCameras;
            largestFaceCamera = std::max(largestFaceCamera, largestArea(camera));
        }
    };
    for (const Camera *camera : known)
        count(*camera);
    for (Camera *camera : fresh) {
        // Fresh cameras already given a role, by a rule or as infrared, are counted like known
        // ones.
        if (std::find(colour.begin(), colour.end(), camera) == colour.end())
            count(*camera);
    }
    Camera *main = nullptr;
    // A main is chosen only when none exists and at least two face cameras would be present; a
    // lone colour camera stays assist.
    if (!mainKnown && faceCameras >= 2) {
        for (Camera *camera : colour) {
            // The largest area wins; on a tie, the first in index order keeps it.
            if (!main || largestArea(*camera) > largestArea(*main))
                main = camera;
        }
        // Example: a known assist camera of 1920x1080 (2073600) plus one fresh 1280x720 colour
        // camera (921600) make two face cameras. The fresh one is smaller, so it becomes assist.
        if (main && largestArea(*main) < largestFaceCamera)
            main = nullptr;
    }
    for (Camera *camera : colour)
        camera->role = camera == main ? ZV_ROLE_MAIN : ZV_ROLE_ASSIST;
}

} // namespace zv::real

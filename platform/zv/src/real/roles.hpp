// Roles of the real cameras: rules of the settings file first, then what the cameras show.
#pragma once

#include "catalog.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zv::real {

struct RoleRule {
    enum class Match { Usb, Name, Path } match = Match::Name;
    std::string vendor;  // lower-case hexadecimal
    std::string product;
    std::string serial;  // "" matches any
    std::string text;    // name: a substring of the camera's name (any letter case); path: its by-path id
    int role = ZV_ROLE_ASSIST;
};

// One rule "usb:VVVV:PPPP[:serial];role", "name:<text>;role" or "path:<by-path id>;role", role
// main, assist or infrared; nothing, with the reason in `error`, for a rule that is not one.
std::optional<RoleRule> parseRoleRule(const std::string &text, std::string &error);

// The rules of the section [ZV] of the station's settings file, keys Camera1 .. Camera32 in
// that order; bad ones are logged (once) and left out. Called under the catalogue's scan lock.
std::vector<RoleRule> readRoleRules();

// Gives every camera of `fresh` (seen for the first time, in index order) its role: the first
// rule that matches; else infrared for a camera with grey formats only or named as infrared;
// else, for colour cameras, main for the largest one when no main is known and there would be
// two face cameras otherwise (and it is no smaller than a known one), assist for the others.
// `known` are the cameras seen before, whose roles stay.
void decideRoles(const std::vector<Camera *> &fresh, const std::vector<const Camera *> &known,
                 const std::vector<RoleRule> &rules);

} // namespace zv::real

#pragma once

#include <string>

// Explains why a device could not be opened or set up, in words an operator can act on
// (a permission problem names the group to join; a busy port says who may hold it).
std::string DescribeOpenFailure(int error, const std::string& path);

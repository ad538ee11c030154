/*
 * Trims leading spaces and trailing spaces and colons from a caption; a caption made only of those
 * yields unlabelled.
 */
#include "console/AccessibleName.h"

std::string AccessibleName(std::string_view caption, std::string_view unlabelled) {
    const std::size_t end = caption.find_last_not_of(" :");
    if (end == std::string_view::npos) {
        return std::string(unlabelled);
    }
    const std::size_t begin = caption.find_first_not_of(' ');
    return std::string(caption.substr(begin, end - begin + 1));
}

#pragma once

#include <string>
#include <string_view>

// The name a screen reader gives an input: the caption of its label without the colon that ends it
// ("Com Port :" names "Com Port"), or, while the label is empty, what the input is for.
std::string AccessibleName(std::string_view caption, std::string_view unlabelled);

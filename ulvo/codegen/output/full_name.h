#pragma once

#include <string>
#include <string_view>

namespace ulvo::codegen {

// path ":" context "/" name, the name a routine is known by; made in one piece.
std::string full_name_with_path(std::string_view path, std::string_view context,
                                std::string_view name);

// Whether path ":" context "/" name spells `full`, without building the text.
bool spells_full_name(std::string_view path, std::string_view context, std::string_view name,
                      std::string_view full);

} // namespace ulvo::codegen

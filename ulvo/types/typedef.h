#pragma once

#include <string>
#include <vector>

#include "ulvo/types/ids.h"
#include "ulvo/types/type.h"

namespace ulvo {

// A compound type that a logic defines (a map or array type) with the classes it refers to.
struct Typedef {
    Type name;
    std::vector<ClassId> classes;

    bool operator==(const Typedef&) const = default;

    std::string debug() const {
        std::string out = "Typedef { name: " + name.debug() + ", classes: [";
        for (std::size_t i = 0; i < classes.size(); ++i) {
            if (i != 0) {
                out += ", ";
            }
            out += "ClassId(" + std::to_string(classes[i].number()) + ")";
        }
        out += "] }";
        return out;
    }
};

} // namespace ulvo

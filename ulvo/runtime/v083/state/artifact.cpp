/*
 * Turns one stored artifact element into its typed form by switching on the element's kind, and
 * passes a decoding failure on as an Error.
 */
#include "ulvo/runtime/v083/state/artifact.h"

#include "ulvo/runtime/common/format.h"

namespace ulvo::runtime::v083 {

tl::expected<DecodedElement, Error> DecodeElement(const ArtifactElement& e) {
    switch (e.Kind) {
    case 1:
    case 2:
    case 3: {
        auto t = datatypes::Decode(e.Data);
        if (!t) {
            return tl::unexpected(std::move(t.error()));
        }
        return DecodedElement(std::move(*t));
    }
    case 7: {
        StateDef s;
        if (auto r = zorn::Dezornize(&s, e.Data); !r) {
            return tl::unexpected(Error(r.error()));
        }
        return DecodedElement(std::move(s));
    }
    case 9: {
        AssetDef a;
        if (auto r = zorn::Dezornize(&a, e.Data); !r) {
            return tl::unexpected(Error(r.error()));
        }
        return DecodedElement(std::move(a));
    }
    default:
        // Kinds 4, 5, 6 and 8 reach this branch and are reported through their kind string, while
        // a value outside 1 to 9, such as 12, is reported as the bare number.
        if (e.Kind >= 1 && e.Kind <= 9) {
            return tl::unexpected(
                Error::format("unsupported element kind %v", element_kind_string(e.Kind)));
        }
        return tl::unexpected(Error::format("unsupported element kind %v", e.Kind));
    }
}

} // namespace ulvo::runtime::v083

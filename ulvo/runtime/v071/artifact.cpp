/*
 * Decodes artifact elements by kind, through the datatype decoder for type descriptors and the
 * zorn reader for state definitions, and passes decoder failures on as errors.
 */
#include "ulvo/runtime/v071/artifact.h"

namespace ulvo::runtime::v071 {

tl::expected<DecodedElement, Error> DecodeElement(const ArtifactElement& e) {
    switch (e.Kind) {
    case element::Typedef:
    case element::Class:
    case element::Event:
    case element::Asset: {
        auto t = datatypes::Decode(e.Data);
        if (!t) {
            return tl::unexpected(std::move(t.error()));
        }
        return DecodedElement(std::move(*t));
    }
    case element::State: {
        StateDef s;
        if (auto r = zorn::Dezornize(&s, e.Data); !r) {
            return tl::unexpected(Error(r.error()));
        }
        return DecodedElement(std::move(s));
    }
    default:
        // Unsupported kinds inside the known range are reported through element_kind_string,
        // others as the bare number: 5 (Callable) takes this branch, while 12 falls through to the
        // numeric message.
        if (e.Kind >= element::Typedef && e.Kind <= element::Asset) {
            return tl::unexpected(
                Error::format("unsupported element kind %v", element_kind_string(e.Kind)));
        }
        return tl::unexpected(Error::format("unsupported element kind %v", e.Kind));
    }
}

tl::expected<AssetDef, Error> DecodeAssetDef(std::span<const uint8_t> data) {
    AssetDef a;
    if (auto r = zorn::Dezornize(&a, data); !r) {
        return tl::unexpected(Error(r.error()));
    }
    return a;
}

} // namespace ulvo::runtime::v071

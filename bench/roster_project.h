#pragma once

// The roster project of the engine's tests (a map in a logic's state that calls add to),
// compiled once for the current engine. `VELK_ROSTER_DIR` names its folder.

#include <span>
#include <string>

#include "compiler/velkbrax/formats.h"
#include "compiler/velkbrax/rw/file_rw.h"
#include "compiler/velkbrax/velkbrax.h"
#include "ulvo/codegen/driver/driver.h"
#include "ulvo/manifest/manifest.h"

namespace velk::bench {

struct RosterProject {
    ulvo::manifest::Manifest manifest;
    std::string error; // empty when compiled
};

inline const RosterProject& roster_project() {
    static const RosterProject p = [] {
        RosterProject out;
        velkbrax::VelkbraxFileRW store;
        auto brax = velkbrax::VelkBrax::read(store, VELK_ROSTER_DIR);
        if (!brax) {
            out.error = brax.error().to_string();
            return out;
        }
        auto files = brax->velk_files(store);
        if (!files) {
            out.error = files.error().to_string();
            return out;
        }
        ulvo::codegen::UlvoCodegen codegen;
        const auto loaded = velkbrax::Project::load(store, *brax, *files, "");
        auto result = codegen.run(*files, loaded, *brax);
        if (!result) {
            out.error = result.error().message();
            return out;
        }
        auto made = ulvo::manifest::Manifest::generate_from(
            std::span(&*result, 1), velkbrax::BinFormat::BIN, ulvo::Version::V0_8_0);
        if (!made) {
            out.error = made.error().message();
            return out;
        }
        out.manifest = std::move(*made);
        return out;
    }();
    return p;
}

} // namespace velk::bench

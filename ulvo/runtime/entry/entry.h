#pragma once

// The library's C entry points. Every argument is a NUL-terminated text; the block returned
// and its texts belong to the library and go back through the matching release function.

extern "C" {

struct return_result_050 {
    char* result;
    char* logic_states;
    char* actor_states;
    char* asset_store;
};

// Logics, actors, interactions, origin, logic name, asset store, access control.
return_result_050* Run080(const char* logics, const char* actors, const char* interactions,
                          const char* origin, const char* logic_name, const char* asset_store,
                          const char* access_control);

// Logics, actors, interactions, origin, logic name, asset store.
return_result_050* Run050(const char* logics, const char* actors, const char* interactions,
                          const char* origin, const char* logic_name, const char* asset_store);

// Frees a block returned by Run080 (or Run050) and its texts; null is accepted.
void ReleaseResult050(return_result_050* block);

struct return_result {
    char* result;
    char* logic_state;
    char* sender_state;
};

// Artifact, interactions, sender, logic name (not read), logic state, sender state, externs.
// Every text of the block is the library's own, also after a failure.
return_result* Run040(const char* artifact, const char* interactions, const char* sender,
                      const char* logic_name, const char* logic_state, const char* sender_state,
                      const char* externs);

// Artifact, interactions, sender, logic name, logic state, sender state. Every text of the
// block is the library's own, also after a failure.
return_result* Run032(const char* artifact, const char* interactions, const char* sender,
                      const char* logic_name, const char* logic_state, const char* sender_state);

// Frees a block returned by Run040 or Run032 and its texts; null is accepted.
void ReleaseResult(return_result* block);
}

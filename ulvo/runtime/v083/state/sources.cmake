# The 0.8.3 runtime state: drives, slots and the accessor, events, assets, actions and actors,
# artifacts and the runtime object.
list(APPEND ulvo_runtime_sources
  v083/state/drive.cpp
  v083/state/accessor.cpp
  v083/state/events.cpp
  v083/state/asset_engine.cpp
  v083/state/actor.cpp
  v083/state/artifact.cpp
  v083/state/runtime.cpp
  v083/state/cryptography.cpp
  v083/state/asset_methods.cpp)
list(APPEND ulvo_runtime_test_sources
  tests/v083/state/storage_test.cpp
  tests/v083/state/asset_actor_test.cpp
  tests/v083/state/state_instructions_test.cpp
  tests/v083/state/builtins_test.cpp)

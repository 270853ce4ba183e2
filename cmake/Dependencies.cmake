# Every library comes from a Debian package installed by scripts/setup.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# libcrypto is linked in whole: a process then binds none of its symbols at start.
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL REQUIRED)
# fmt and spdlog are compiled from their packages' headers into archives of our own, for the
# same reason as the C libraries below: a program then loads neither at start.
find_path(VELK_FMT_INCLUDE fmt/format-inl.h REQUIRED)
find_path(VELK_SPDLOG_INCLUDE spdlog/spdlog-inl.h REQUIRED)
# The definitions are those of the packages' own targets; the *_SHARED ones only mark the
# libraries' names for export, and keeping them keeps every object's compile command as it was.
add_library(velk_fmt STATIC ${PROJECT_SOURCE_DIR}/cmake/libraries/fmt.cpp)
target_compile_definitions(velk_fmt PUBLIC FMT_SHARED)
add_library(fmt::fmt ALIAS velk_fmt)
add_library(velk_spdlog STATIC ${PROJECT_SOURCE_DIR}/cmake/libraries/spdlog.cpp)
target_compile_definitions(velk_spdlog PUBLIC SPDLOG_COMPILED_LIB SPDLOG_FMT_EXTERNAL
                                              SPDLOG_SHARED_LIB)
target_link_libraries(velk_spdlog PUBLIC velk_fmt Threads::Threads)
add_library(spdlog::spdlog ALIAS velk_spdlog)
find_package(Boost 1.74 REQUIRED)
find_package(tl-expected REQUIRED)
find_package(CLI11 REQUIRED)
# toml++ is used as headers only, in the one source that reads TOML.
find_path(VELK_TOML_INCLUDE toml++/toml.h REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(YAML REQUIRED IMPORTED_TARGET yaml-0.1)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(READLINE REQUIRED IMPORTED_TARGET readline)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The C libraries are linked in whole from their archives too: each shared one costs a process
# its loading and symbol lookups at start. Readline's archive needs the terminal library's.
function(velk_link_archives target)
  set(archives)
  foreach(name IN LISTS ARGN)
    find_library(VELK_ARCHIVE_${name} NAMES lib${name}.a REQUIRED)
    list(APPEND archives ${VELK_ARCHIVE_${name}})
  endforeach()
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${archives})
endfunction()
velk_link_archives(PkgConfig::SODIUM sodium)
velk_link_archives(PkgConfig::YAML yaml)
velk_link_archives(PkgConfig::PCRE2 pcre2-8)
velk_link_archives(PkgConfig::READLINE readline tinfo)
find_package(BISON 3.8 REQUIRED)

# Header-only Asio.
add_library(velk_asio INTERFACE)
target_compile_definitions(velk_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(velk_asio INTERFACE Threads::Threads)

if(VELK_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  enable_testing()
endif()
if(VELK_BENCH)
  find_package(benchmark REQUIRED)
  # Lua 5.4 runs the engines' benchmark loops side by side with them.
  pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
endif()

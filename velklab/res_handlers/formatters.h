#pragma once

// One formatter per answer kind: the exact coloured text the lab prints, no line end.

#include <string>
#include <string_view>
#include <vector>

#include "velklab/res_handlers/schemas.h"

namespace velklab {

std::string format(const GetUsersDetails& a);
std::string format(const GetUsers& a);
std::string format(const WipeUsers& a);
std::string format(const WipeUsersDetails& a);
std::string format(const RegisterUser& a);
std::string format(const GetLogics& a);
std::string format(const GetLogicDetails& a);
std::string format(const CreateLogic& a);
std::string format(const WipeLogicDetails& a);
std::string format(const WipeLogics& a);
std::string format(const GetDefaultSender& a);
std::string format(const WipeDefaultSender& a);
std::string format(const SetDefaultSender& a);
std::string format(const GetDefaultFuel& a);
std::string format(const SetDefaultFuel& a);
std::string format(const GetEnvList& a);
std::string format(const SetEnvDetails& a);
std::string format(const WipeEnvDetails& a);
std::string format(const GetEventsByFilter& a);
std::string format(const InvokeDeployEnlist& a);
std::string format(const NoOutput& a);
std::string format(const GetStorageKey& a);
std::string format(const GetObserveStorageKey& a);
std::string format(const GrantStorageMutate& a);
std::string format(const WipeStorageMutate& a);
std::string format(const GetStorageMutate& a);
std::string format(const GetEncLogicManifest& a);
std::string format(const GetEngines& a);
std::string format(const DocEncode& a);
std::string format(const DocDecode& a);
std::string format(const ErrDecode& a);
std::string format(const GetMemVar& a);
std::string format(const SetMemVar& a);
std::string format(const WipeMemVar& a);

namespace detail {

/// Lines joined by one line feed.
class Lines {
public:
    std::string& next() {
        if (started_) {
            out_ += '\n';
        }
        started_ = true;
        return out_;
    }
    void add(std::string_view line) { next() += line; }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    bool started_ = false;
};

/// Concatenation of the pieces.
inline std::string cat(std::initializer_list<std::string_view> pieces) {
    std::size_t n = 0;
    for (auto p : pieces) {
        n += p.size();
    }
    std::string out;
    out.reserve(n);
    for (auto p : pieces) {
        out += p;
    }
    return out;
}

inline bool succeeded(const std::string& status) {
    return status == "success";
}

/// An absent context text prints as empty text.
inline std::string_view text_or_empty(const std::optional<std::string>& t) {
    return t ? std::string_view(*t) : std::string_view();
}

/// The answer's data when it has the shape T.
template <class T, class D> const T* data_as(const std::optional<D>& data) {
    return data ? std::get_if<T>(&*data) : nullptr;
}

/// RED + "error: " + message + RESET.
std::string error_line(const std::optional<std::string>& message);
/// `fallback` in red when the message is absent, else the error line.
std::string error_or(const std::optional<std::string>& message, std::string_view fallback);
std::string red(std::string_view text);
std::string green(std::string_view text);

} // namespace detail

} // namespace velklab

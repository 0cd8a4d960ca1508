#pragma once
// The kinds of sensitive content the detector reports and the pixel tools
// accept in their `kinds` argument. The stored name of each case is its own
// name; the order below is the order in which all kinds are listed everywhere
// (tool schemas, refusal messages, summaries).
#include "base/Enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace corvane {

enum class SensitiveKind {
    email,
    apiKey,
    creditCard,
    iban,
    phone,
    ipAddress,
    urlWithToken,
    homePath,
    face,
};

template <>
struct EnumTable<SensitiveKind> {
    static constexpr std::array<std::pair<SensitiveKind, std::string_view>, 9> entries{{
        {SensitiveKind::email, "email"},
        {SensitiveKind::apiKey, "apiKey"},
        {SensitiveKind::creditCard, "creditCard"},
        {SensitiveKind::iban, "iban"},
        {SensitiveKind::phone, "phone"},
        {SensitiveKind::ipAddress, "ipAddress"},
        {SensitiveKind::urlWithToken, "urlWithToken"},
        {SensitiveKind::homePath, "homePath"},
        {SensitiveKind::face, "face"},
    }};
};

} // namespace corvane

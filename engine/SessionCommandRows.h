#pragma once
// The command rows every mode shares, and the two ways a mode's table is put
// together from rows: a second name for a row (XMKD for MKD) and one table
// made of two.
#include <array>
#include <cstddef>
#include <string_view>

#include "engine/CommandDispatch.h"
#include "engine/OnLineClient.h"

namespace bv {

// The same row under another word.
constexpr CCommandRow AliasOf(std::string_view verb, CCommandRow row) {
    row.Verb = verb;
    return row;
}

template <std::size_t First, std::size_t Second>
constexpr std::array<CCommandRow, First + Second>
JoinRows(const std::array<CCommandRow, First>& first,
         const std::array<CCommandRow, Second>& second) {
    std::array<CCommandRow, First + Second> rows{};
    for (std::size_t i = 0; i < First; ++i)
        rows[i] = first[i];
    for (std::size_t i = 0; i < Second; ++i)
        rows[First + i] = second[i];
    return rows;
}

// The session's own commands, answered alike in the normal mode and in the
// folder modes. QUIT and a client's probe of the server's features (FEAT,
// which lftp sends before USER) also run before the login: the probe is
// answered as unknown, without the alarm of an unknown command.
inline constexpr std::array kSessionCommandRows{
    CCommandRow{
        .Verb = "FEAT",
        .Run = [](COnLineClient& c, const std::string& a) { c.Commands().AnswerFeatureProbe(a); },
        .BeforeLogin = true},
    CCommandRow{.Verb = "QUIT",
                .Run = [](COnLineClient& c, const std::string&) { c.OnQUIT(); },
                .BeforeLogin = true},
    CCommandRow{.Verb = "TYPE", .Run = [](COnLineClient& c, const std::string& a) { c.OnTYPE(a); }},
    CCommandRow{.Verb = "SYST", .Run = [](COnLineClient& c, const std::string&) { c.OnSYST(); }},
    CCommandRow{.Verb = "NOOP", .Run = [](COnLineClient& c, const std::string&) { c.OnNOOP(); }},
    CCommandRow{.Verb = "PASV", .Run = [](COnLineClient& c, const std::string& a) { c.OnPASV(a); }},
    CCommandRow{.Verb = "PORT", .Run = [](COnLineClient& c, const std::string& a) { c.OnPORT(a); }},
    CCommandRow{.Verb = "REST", .Run = [](COnLineClient& c, const std::string& a) { c.OnREST(a); }},
    CCommandRow{.Verb = "ABOR", .Run = [](COnLineClient& c, const std::string& a) { c.OnABOR(a); }},
};

} // namespace bv

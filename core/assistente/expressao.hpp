// The assistant's regular expressions: PCRE2 with UTF and Unicode properties (so \s, \d, \b
// and case folding follow Unicode), and bounds on every search, so that no text, however long
// or however it was pasted, makes a search backtrack without end.
//
// An Expressao is compiled once and then shared read-only between threads; every search makes
// its own match data and context.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// Bounds on one search. PCRE2's own limits count per start position; with `contar` a callout at
// every pattern item also counts the work of the whole search and stops it past a budget.
inline constexpr std::uint32_t LIMITE_CASAMENTO_EXPRESSAO = 5'000'000;
inline constexpr std::uint32_t LIMITE_PROFUNDIDADE_EXPRESSAO = 10'000;
inline constexpr std::uint32_t LIMITE_HEAP_KIB_EXPRESSAO = 20'000;
inline constexpr std::uint64_t ORCAMENTO_PASSOS_EXPRESSAO = 20'000'000;

class Expressao {
public:
    // `contar`: count every pattern item against the step budget (for patterns that backtrack).
    // `opcoes`: compile options added to UTF and UCP. `jit`: compile to machine code as well
    // (searches then run without heap frames, on a small stack of their own; a search that
    // would need more stack fails, as one past the other limits does).
    Expressao(std::string_view padrao, bool contar, std::uint32_t opcoes = 0, bool jit = false);
    Expressao(const Expressao&) = delete;
    Expressao& operator=(const Expressao&) = delete;
    ~Expressao();

    bool valida() const { return codigo_ != nullptr; }

    // Group offsets of the leftmost match at or after `inicio`; an empty list when there is no
    // match; none when the search failed (limits, invalid UTF-8).
    std::optional<std::vector<std::pair<std::size_t, std::size_t>>> buscar(std::string_view texto,
                                                                           std::size_t inicio,
                                                                           std::uint32_t opcoes = 0) const;

private:
    pcre2_code* codigo_ = nullptr;
    bool contar_ = false;
};

}  // namespace korvane

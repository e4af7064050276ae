// What every libFuzzer target here shares: the check that stops the run when a promise breaks,
// the input as text, and the input cut into pieces at NUL bytes (for functions of several texts).
// A broken promise aborts, which libFuzzer reports as a crash and saves the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace korvane::fuzz {

inline void exigir(bool condicao) {
    if (!condicao) std::abort();
}

inline std::string_view como_texto(const std::uint8_t* dados, std::size_t tamanho) {
    return {reinterpret_cast<const char*>(dados), tamanho};
}

// The input cut at each NUL byte into at most `maximo` pieces; the last piece keeps the rest,
// NUL bytes included. Missing pieces are empty.
inline std::vector<std::string_view> partes(std::string_view texto, std::size_t maximo) {
    std::vector<std::string_view> saida;
    while (saida.size() + 1 < maximo) {
        const std::size_t nul = texto.find('\0');
        if (nul == std::string_view::npos) break;
        saida.push_back(texto.substr(0, nul));
        texto.remove_prefix(nul + 1);
    }
    saida.push_back(texto);
    saida.resize(maximo);
    return saida;
}

}  // namespace korvane::fuzz

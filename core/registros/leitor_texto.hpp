// A pull reader of JSON text for the records that are read straight from text (the stored
// site session and the model's action record): it refuses repeated members and trailing
// characters, and every error names the line and column where reading stopped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvane/registros/json.hpp"

namespace korvane::leitura {

class LeitorTexto {
public:
    explicit LeitorTexto(std::string_view texto) : p_(texto.data()), fim_(texto.data() + texto.size()) {}

    // Skips blanks, tabs, line feeds and carriage returns; returns the next byte, if any.
    std::optional<char> espiar();
    void consumir();  // consumes the byte returned by espiar()

    // Error at the last consumed byte (values and record checks).
    ErroLeitura erro(std::string texto) const;
    // Error at the next byte (syntax).
    ErroLeitura erro_adiante(std::string texto) const;

    // Reads a JSON string (the next byte must be '"').
    std::optional<ErroLeitura> ler_texto(std::string& destino);
    // Reads one scalar (null, true, false, number, string) into a value, for error texts;
    // a container is not consumed and is described as "sequence" or "map".
    std::optional<ErroLeitura> ler_escalar(Json& destino);
    // Reads and drops one value of any kind, checking its syntax.
    std::optional<ErroLeitura> pular_valor(int profundidade = 0);
    // After the top value: only white space may follow.
    std::optional<ErroLeitura> fim();

    // Describes what the next value is and consumes it when it is a scalar, for
    // "invalid type: …" errors of a member that expected something else.
    ErroLeitura tipo_invalido(std::string_view esperado);

    int profundidade = 0;

private:
    std::optional<ErroLeitura> ler_literal(std::string_view resto);
    std::optional<ErroLeitura> ler_numero(Json& destino);
    std::pair<std::uint64_t, std::uint64_t> posicao(const char* ate) const;

    const char* p_;
    const char* fim_;
    const char* inicio_ = p_;
};

}  // namespace korvane::leitura

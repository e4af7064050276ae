// JSON value model, reading errors and the compact writer shared by every record.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvane {

// Objects keep their members in arrival order; a name given twice keeps the place of the
// first and the value of the last. Looking a member up by name goes through the members, so
// code that reads every member of an object walks them once instead of looking each one up.
using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that any JSON reader of the program accepts.
inline constexpr int PROFUNDIDADE_MAXIMA_JSON = 128;

// A record reading error. `texto` is the whole message, position suffix included when the
// record was read straight from JSON text.
struct ErroLeitura {
    std::string texto;
    // The same message with the value found named by its kind only ("string", "integer") and
    // no variant name, for texts that must not echo their input; empty when `texto` holds
    // nothing of the input.
    std::string sem_valor = {};

    const std::string& texto_sem_valor() const { return sem_valor.empty() ? texto : sem_valor; }
    bool operator==(const ErroLeitura&) const = default;
};

template <class T>
using Lido = std::expected<T, ErroLeitura>;

// How a parsed value is described inside an error text: null, boolean `true`, integer `-1`,
// floating point `1.5`, string "x", sequence, map.
std::string descrever_valor(const Json& valor);
std::string descrever_float(double valor);
// The kind of a parsed value alone: null, boolean, integer, floating point, string, sequence, map.
std::string_view descrever_tipo(const Json& valor);

ErroLeitura erro_tipo_invalido(const Json& encontrado, std::string_view esperado);
ErroLeitura erro_valor_invalido(const Json& encontrado, std::string_view esperado);
ErroLeitura erro_tamanho_invalido(std::uint64_t quantidade, std::string_view esperado);
ErroLeitura erro_campo_faltando(std::string_view nome);
ErroLeitura erro_campo_duplicado(std::string_view nome);
// "unknown variant `nome`, expected one of `a`, `b`".
ErroLeitura erro_variante_desconhecida(std::string_view nome, std::span<const std::string_view> variantes);

// Parses JSON text into a value: no comments, no NUL byte anywhere, nesting limited to
// PROFUNDIDADE_MAXIMA_JSON. Time grows linearly with the text, however many members an
// object has. The error is one of two fixed texts, "invalid JSON" or "recursion limit
// exceeded", and never holds any of the text read.
std::expected<Json, std::string> analisar_json(std::string_view texto);

// Length of the valid UTF-8 sequence that starts at `p` (1 to 4), or 0 when the bytes there are
// not one (overlong forms, surrogates and values past U+10FFFF are not valid).
std::size_t sequencia_utf8(const unsigned char* p, const unsigned char* fim);

// Compact writing. Texts are written as JSON strings: quotation mark and backslash escaped,
// characters below U+0020 as \b \t \n \f \r or \u00xx, everything else as itself in UTF-8
// (invalid UTF-8 sequences become U+FFFD, so the result is always valid JSON).
void escrever_texto_json(std::string& saida, std::string_view texto);
// Appends JSON text in ASCII only: every character past U+007F written as a \u escape (a pair
// of them past U+FFFF), everything else copied as it is, so the text reads as the same value. A
// byte that does not begin a valid UTF-8 sequence becomes \ufffd. Meant for valid JSON text,
// where such characters stand only inside strings.
void escrever_json_ascii(std::string& saida, std::string_view json);
// A text as a JSON string, or null for none.
void escrever_texto_opcional(std::string& saida, const std::optional<std::string>& texto);
void escrever_u64(std::string& saida, std::uint64_t valor);
void escrever_bool(std::string& saida, bool valor);
// A JSON array of `itens`, each appended by `escrever(item, saida)`, in list order.
template <class T, class Escrever>
void escrever_lista(std::string& saida, const std::vector<T>& itens, Escrever escrever) {
    saida.push_back('[');
    for (std::size_t i = 0; i < itens.size(); ++i) {
        if (i) saida.push_back(',');
        escrever(itens[i], saida);
    }
    saida.push_back(']');
}

// Writes a request body value compactly, members in insertion order.
std::string escrever_valor_json(const Json& valor);

// Appends one member of an object being written: a comma unless it is the first member,
// the name as a JSON string and a colon. The value is then appended by the caller.
class EscritaObjeto {
public:
    explicit EscritaObjeto(std::string& saida) : saida_(saida) { saida_.push_back('{'); }
    std::string& membro(std::string_view nome) {
        if (!primeiro_) saida_.push_back(',');
        primeiro_ = false;
        escrever_texto_json(saida_, nome);
        saida_.push_back(':');
        return saida_;
    }
    void fechar() { saida_.push_back('}'); }

private:
    std::string& saida_;
    bool primeiro_ = true;
};

}  // namespace korvane

// Text and byte helpers of the local service double: Unicode-aware trimming and cutting,
// search folding, word counts and excerpts of notes, file signatures, the multipart reader
// of note-file uploads, and the service's time texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::teste {

// Number of Unicode scalar values; each byte of an invalid UTF-8 sequence counts as one.
std::size_t contar_caracteres(std::string_view texto);

// The first `maximo` characters of the text, never splitting a UTF-8 sequence.
std::string cortar(std::string_view texto, std::size_t maximo);

// The text without Unicode white space (White_Space property) at either end.
std::string aparar(std::string_view texto);

// True when some character of the text is Unicode white space.
bool contem_espaco(std::string_view texto);

// The runs of characters between Unicode white space.
std::vector<std::string> palavras_de(std::string_view texto);

// Search form of a text: ASCII letters in lower case, Latin-1 letters with accents reduced
// to their base letter ("Ação" -> "acao"); every other character is kept as it is.
std::string dobrar(std::string_view texto);

// Words of a note: runs of non-blank characters that hold at least one letter or digit
// (any non-ASCII character counts as a letter), so Markdown marks alone ("-", "[ ]", "#")
// are not words.
std::uint64_t contar_palavras(std::string_view texto);

// Excerpt of a note for lists: white space runs collapsed to one space, ends trimmed,
// cut to 160 characters with "…" appended when something was cut.
std::string trecho_de(std::string_view conteudo);

// MIME type of a PDF or of a JPEG, PNG, WebP or GIF image, recognised by its signature.
std::optional<std::string> detectar_tipo(std::string_view bytes);

// True for a non-empty run of ASCII digits whose value fits in 64 bits.
std::optional<std::uint64_t> ler_decimal(std::string_view texto);

// Deepest nesting of arrays and objects in JSON text (strings are skipped).
std::size_t profundidade_json(std::string_view texto);

// Current UTC time as the service writes it: "2025-03-04T05:06:07Z".
std::string agora_texto();

// One part of a multipart/form-data body.
struct ParteMultipart {
    std::string nome;
    std::optional<std::string> arquivo;  // filename parameter, when the part carries one
    std::string tipo;                    // the part's Content-Type, empty when absent
    std::string conteudo;
};

// Splits a multipart/form-data body by the boundary named in its Content-Type value.
// The error is a Portuguese text for the 400 answer.
std::expected<std::vector<ParteMultipart>, std::string> ler_multipart(std::string_view tipo_conteudo,
                                                                      std::string_view corpo);

}  // namespace korvane::teste

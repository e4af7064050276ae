// The multipart/form-data body of a note-file upload, and the type of a file told by its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

// MIME type and usual extension of a file kind that the service stores.
struct TipoArquivo {
    std::string_view mime;
    std::string_view extensao;
    bool operator==(const TipoArquivo&) const = default;
};

// The type of a byte sequence by its signature (JPEG, PNG, WebP, GIF, then a "%PDF-" within the
// first 1,024 bytes), or none. Reads at most the first 1,024 bytes; never looks at a file name.
std::optional<TipoArquivo> detectar_tipo_arquivo(std::string_view bytes);
std::optional<TipoArquivo> detectar_tipo_arquivo(std::span<const std::uint8_t> bytes);

struct CampoTexto {
    std::string nome;
    std::string valor;
};

struct CorpoMultipart {
    std::string content_type;  // "multipart/form-data; boundary=" and the boundary
    std::string corpo;         // the body's bytes
};

// A fresh boundary: "----korvane" and 128 random bits as 32 lower-case hex digits.
std::string nova_fronteira();

// The upload body: the text fields in order, then the file under the field name "arquivo".
// The boundary is drawn afresh for every body (and drawn again in the unlikely case that it
// occurs inside a field value or the file's bytes).
CorpoMultipart montar_multipart(std::string_view nome_arquivo, std::string_view bytes,
                                std::span<const CampoTexto> campos);
CorpoMultipart montar_multipart(std::string_view nome_arquivo, std::span<const std::uint8_t> bytes,
                                std::span<const CampoTexto> campos);

// The same body with a boundary chosen by the caller.
CorpoMultipart montar_multipart(std::string_view nome_arquivo, std::string_view bytes,
                                std::span<const CampoTexto> campos, std::string_view fronteira);

}  // namespace korvane

// The multipart/form-data body of a note-file upload (a fresh random boundary each time, a file
// name made safe for its quotes) and the file type told by the first bytes.
#include "korvane/servico/multipart.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstddef>

namespace korvane {

namespace {

constexpr std::size_t LIMITE_DETECCAO = 1024;
constexpr std::string_view PREFIXO_FRONTEIRA = "----korvane";
constexpr std::string_view CRLF = "\r\n";

bool comeca_em(std::string_view bytes, std::size_t pos, std::string_view assinatura) {
    return bytes.size() >= pos + assinatura.size() && bytes.substr(pos, assinatura.size()) == assinatura;
}

// The file name as it goes between the quotes of the filename parameter: every control
// character (C0, DEL, C1), double quote, slash and backslash becomes one "_".
// Bytes that are not valid UTF-8 are copied as they are: none of them is a quote or a line end.
std::string nome_seguro(std::string_view nome) {
    std::string saida;
    saida.reserve(nome.size());
    for (std::size_t i = 0; i < nome.size(); ++i) {
        const auto c = static_cast<unsigned char>(nome[i]);
        if (c < 0x20 || c == 0x7F || c == '"' || c == '/' || c == '\\') {
            saida += '_';
        } else if (c == 0xC2 && i + 1 < nome.size() && static_cast<unsigned char>(nome[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(nome[i + 1]) <= 0x9F) {
            saida += '_';  // U+0080 to U+009F
            ++i;
        } else {
            saida += static_cast<char>(c);
        }
    }
    return saida;
}

// A field name between the quotes of the name parameter. The names are the program's own, but
// a quote or a line end would end the parameter or the header line, so these three are
// percent-encoded the way browsers encode form-data names.
std::string nome_campo_seguro(std::string_view nome) {
    std::string saida;
    saida.reserve(nome.size());
    for (char c : nome) {
        switch (c) {
            case '"': saida += "%22"; break;
            case '\r': saida += "%0D"; break;
            case '\n': saida += "%0A"; break;
            default: saida += c;
        }
    }
    return saida;
}

bool fronteira_aparece(std::string_view fronteira, std::string_view bytes, std::span<const CampoTexto> campos) {
    if (bytes.find(fronteira) != std::string_view::npos) {
        return true;
    }
    return std::any_of(campos.begin(), campos.end(), [&](const CampoTexto& campo) {
        return campo.valor.find(fronteira) != std::string::npos || campo.nome.find(fronteira) != std::string::npos;
    });
}

std::string_view como_texto(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::optional<TipoArquivo> detectar_tipo_arquivo(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (comeca_em(bytes, 0, "\xFF\xD8\xFF"sv)) {
        return TipoArquivo{"image/jpeg", "jpg"};
    }
    if (comeca_em(bytes, 0, "\x89PNG\r\n\x1A\n"sv)) {
        return TipoArquivo{"image/png", "png"};
    }
    if (comeca_em(bytes, 0, "RIFF"sv) && comeca_em(bytes, 8, "WEBP"sv)) {
        return TipoArquivo{"image/webp", "webp"};
    }
    if (comeca_em(bytes, 0, "GIF87a"sv) || comeca_em(bytes, 0, "GIF89a"sv)) {
        return TipoArquivo{"image/gif", "gif"};
    }
    if (bytes.substr(0, LIMITE_DETECCAO).find("%PDF-"sv) != std::string_view::npos) {
        return TipoArquivo{"application/pdf", "pdf"};
    }
    return std::nullopt;
}

std::optional<TipoArquivo> detectar_tipo_arquivo(std::span<const std::uint8_t> bytes) {
    return detectar_tipo_arquivo(como_texto(bytes));
}

std::string nova_fronteira() {
    static const bool iniciado = sodium_init() >= 0;
    (void)iniciado;  // randombytes_buf works even when sodium_init reports a failure

    std::array<unsigned char, 16> aleatorio{};
    randombytes_buf(aleatorio.data(), aleatorio.size());
    constexpr std::string_view HEX = "0123456789abcdef";
    std::string fronteira(PREFIXO_FRONTEIRA);
    fronteira.reserve(PREFIXO_FRONTEIRA.size() + 2 * aleatorio.size());
    for (unsigned char b : aleatorio) {
        fronteira += HEX[b >> 4];
        fronteira += HEX[b & 0x0F];
    }
    return fronteira;
}

CorpoMultipart montar_multipart(std::string_view nome_arquivo, std::string_view bytes,
                                std::span<const CampoTexto> campos, std::string_view fronteira) {
    const std::string nome = nome_seguro(nome_arquivo);
    const auto tipo = detectar_tipo_arquivo(bytes);
    const std::string_view mime = tipo ? tipo->mime : std::string_view("application/octet-stream");

    std::string corpo;
    corpo.reserve(bytes.size() + 512);
    for (const auto& campo : campos) {
        corpo.append("--").append(fronteira).append(CRLF);
        corpo.append("Content-Disposition: form-data; name=\"").append(nome_campo_seguro(campo.nome)).append("\"");
        corpo.append(CRLF).append(CRLF);
        corpo.append(campo.valor).append(CRLF);
    }
    corpo.append("--").append(fronteira).append(CRLF);
    corpo.append("Content-Disposition: form-data; name=\"arquivo\"; filename=\"").append(nome).append("\"");
    corpo.append(CRLF);
    corpo.append("Content-Type: ").append(mime).append(CRLF);
    corpo.append(CRLF);
    corpo.append(bytes);
    corpo.append(CRLF).append("--").append(fronteira).append("--").append(CRLF);

    return {"multipart/form-data; boundary=" + std::string(fronteira), std::move(corpo)};
}

CorpoMultipart montar_multipart(std::string_view nome_arquivo, std::string_view bytes,
                                std::span<const CampoTexto> campos) {
    std::string fronteira = nova_fronteira();
    while (fronteira_aparece(fronteira, bytes, campos)) {
        fronteira = nova_fronteira();
    }
    return montar_multipart(nome_arquivo, bytes, campos, fronteira);
}

CorpoMultipart montar_multipart(std::string_view nome_arquivo, std::span<const std::uint8_t> bytes,
                                std::span<const CampoTexto> campos) {
    return montar_multipart(nome_arquivo, como_texto(bytes), campos);
}

}  // namespace korvane

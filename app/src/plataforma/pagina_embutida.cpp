// The embedded page: finding a request's file in the table (the path percent-decoded; the index
// when nothing else matches), its content type, Brotli decompression, and which addresses
// belong to the page.
#include "korvane/app/plataforma/pagina_embutida.hpp"

#include <brotli/decode.h>

namespace korvane::app::plataforma {
namespace {

int valor_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XY" becomes the byte XY; a "%" without two hex digits stays as it is.
std::string decodificar_percentual(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        // A "%" needs two more characters after it, so "%4" at the end, or "%zz", is copied
        // through unchanged.
        if (texto[i] == '%' && i + 2 < texto.size()) {
            int alto = valor_hex(texto[i + 1]);
            int baixo = valor_hex(texto[i + 2]);
            if (alto >= 0 && baixo >= 0) {
                // The decoded byte may be any value, including NUL or "/", so "a%2Fb" becomes
                // "a/b" before the table lookup.
                saida += static_cast<char>(alto * 16 + baixo);
                // The two digits are skipped and the output is not scanned again: "%2541" becomes
                // "%41", not "A".
                i += 2;
                continue;
            }
        }
        saida += texto[i];
    }
    return saida;
}

const ArquivoEmbutido* achar(std::span<const ArquivoEmbutido> tabela, std::string_view caminho) {
    // A linear scan in which the first entry whose path matches exactly, case included, wins.
    for (const auto& arquivo : tabela)
        if (arquivo.caminho == caminho) return &arquivo;
    return nullptr;
}

}  // namespace

const ArquivoEmbutido* procurar_arquivo(std::span<const ArquivoEmbutido> tabela, std::string_view caminho) {
    // Query and fragment are cut before decoding, so an encoded "%3F" stays part of the name.
    caminho = caminho.substr(0, caminho.find_first_of("?#"));
    if (caminho.ends_with('/')) caminho.remove_suffix(1);
    std::string nome = decodificar_percentual(caminho);
    if (nome.starts_with('/')) nome.erase(0, 1);
    if (nome.empty()) nome = "index.html";
    // Example: "/docs/?x=1" becomes "docs" and is tried as "/docs", "/docs.html", then
    // "/docs/index.html". Both "" and "/" end up as "/index.html".
    for (const std::string& tentativa : {"/" + nome, "/" + nome + ".html", "/" + nome + "/index.html"})
        if (const auto* achado = achar(tabela, tentativa)) return achado;
    // Anything unmatched gets the index page; the result is null only when the table has no
    // "/index.html".
    return achar(tabela, "/index.html");
}

std::string_view tipo_conteudo(std::string_view caminho) {
    // The match is on the suffix and is case-sensitive, so "A.HTML" gets the default type.
    if (caminho.ends_with(".html")) return "text/html";
    if (caminho.ends_with(".css")) return "text/css";
    if (caminho.ends_with(".js")) return "text/javascript";
    return "application/octet-stream";
}

std::optional<std::string> descomprimir(const unsigned char* dados, std::size_t tamanho) {
    BrotliDecoderState* estado = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!estado) return std::nullopt;
    std::string saida;
    std::size_t disponivel_entrada = tamanho;
    const std::uint8_t* entrada = dados;
    BrotliDecoderResult resultado = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Each pass fills at most one 16 KiB block and appends only the bytes written to it. The loop
    // leaves on success, on an error, or when the decoder needs more input.
    while (resultado == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t bloco[16384];
        std::size_t disponivel_saida = sizeof bloco;
        std::uint8_t* proximo = bloco;
        resultado = BrotliDecoderDecompressStream(estado, &disponivel_entrada, &entrada, &disponivel_saida,
                                                  &proximo, nullptr);
        saida.append(reinterpret_cast<const char*>(bloco), sizeof bloco - disponivel_saida);
    }
    BrotliDecoderDestroyInstance(estado);
    // A truncated stream (still needing input), a decoder error, or bytes left after the end of
    // the stream all give no result.
    if (resultado != BROTLI_DECODER_RESULT_SUCCESS || disponivel_entrada != 0) return std::nullopt;
    return saida;
}

bool endereco_da_pagina(std::string_view endereco) {
    if (!endereco.starts_with(ORIGEM_PAGINA)) return false;
    endereco.remove_prefix(ORIGEM_PAGINA.size());
    // The host must end here: "korvane://localhost.outro/" or "korvane://localhost:1/" is not ours.
    return endereco.empty() || endereco.front() == '/' || endereco.front() == '?' || endereco.front() == '#';
}

}  // namespace korvane::app::plataforma

/*
 * Unit tests for serving a page from an embedded file table. They check how a requested path maps
 * to a table entry, which MIME type each extension gets, that Brotli data decompresses back
 * exactly and bad data is refused, and which addresses count as the page's own origin.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <string>
#include <vector>

#include "korvane/app/plataforma/pagina_embutida.hpp"

namespace pf = korvane::app::plataforma;

namespace {

// Compresses at quality 5 in text mode so the decompression tests have real Brotli input.
// EXPECT_TRUE only records a failure, so a failed encode still returns a string.
std::string comprimir(const std::string& texto) {
    // The buffer is sized to the encoder's worst case plus 16 bytes. The call then overwrites
    // tamanho with the number of bytes it actually wrote.
    std::string saida(BrotliEncoderMaxCompressedSize(texto.size()) + 16, '\0');
    std::size_t tamanho = saida.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, texto.size(),
                                      reinterpret_cast<const std::uint8_t*>(texto.data()), &tamanho,
                                      reinterpret_cast<std::uint8_t*>(saida.data())));
    saida.resize(tamanho);
    return saida;
}

// Returns a view into the string's buffer, valid only while that string is alive.
const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Every entry holds one dummy byte, since only the matched path matters. The cases expect query
// and fragment stripped, a trailing slash ignored, percent escapes decoded, and unknown or
// malformed paths to fall back to /index.html.
TEST(JanelaPagina, CaminhoPedidoParaArquivo) {
    const unsigned char d[] = {0};
    const pf::ArquivoEmbutido tabela[] = {
        {"/index.html", d, 1}, {"/app.js", d, 1}, {"/estilo.css", d, 1}, {"/sub/index.html", d, 1}, {"/a b.js", d, 1},
    };
    const struct {
        const char* pedido;
        const char* arquivo;
    } casos[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/index.html?x=1", "/index.html"},
        {"/index.html#topo", "/index.html"},
        {"/app.js", "/app.js"},
        {"/app.js/", "/app.js"},
        {"/estilo.css?v=2#a", "/estilo.css"},
        {"/app", "/index.html"},  // no extension guessing: .html and /index.html, then the entry page
        {"/sub", "/sub/index.html"},
        {"/a%20b.js", "/a b.js"},
        {"/%61pp.js", "/app.js"},
        {"/nada.js", "/index.html"},
        {"/../index.html", "/index.html"},
        {"/%zz", "/index.html"},
    };
    for (const auto& caso : casos) {
        const auto* achado = pf::procurar_arquivo(tabela, caso.pedido);
        // ASSERT stops at the first unmatched case, and streaming the request labels which one
        // failed.
        ASSERT_NE(achado, nullptr) << caso.pedido;
        EXPECT_EQ(achado->caminho, caso.arquivo) << caso.pedido;
    }
}

// Without /index.html there is no fallback entry, so a miss returns null, and so does an empty
// table.
TEST(JanelaPagina, SemPaginaDeEntradaNadaResponde) {
    const unsigned char d[] = {0};
    const pf::ArquivoEmbutido tabela[] = {{"/app.js", d, 1}};
    EXPECT_EQ(pf::procurar_arquivo(tabela, "/outro"), nullptr);
    EXPECT_EQ(pf::procurar_arquivo({}, "/"), nullptr);
}

TEST(JanelaPagina, TipoPorExtensao) {
    EXPECT_EQ(pf::tipo_conteudo("/index.html"), "text/html");
    EXPECT_EQ(pf::tipo_conteudo("/estilo.css"), "text/css");
    EXPECT_EQ(pf::tipo_conteudo("/app.js"), "text/javascript");
    EXPECT_EQ(pf::tipo_conteudo("/icone.png"), "application/octet-stream");
}

TEST(JanelaPagina, DescomprimeByteAByte) {
    std::string grande;
    for (int i = 0; i < 20000; ++i) grande += "linha " + std::to_string(i) + " çãõ\n";
    // Covers empty input, a short tag, and about 20000 lines containing multibyte UTF-8
    // characters.
    for (const std::string& original : {std::string(), std::string("<!DOCTYPE html>"), grande}) {
        const std::string c = comprimir(original);
        auto volta = pf::descomprimir(bytes(c), c.size());
        ASSERT_TRUE(volta.has_value());
        EXPECT_EQ(*volta, original);
    }
}

// Truncated input, non-Brotli text and an extra trailing byte must all yield an empty optional.
TEST(JanelaPagina, DadosInvalidosNaoDescomprimem) {
    const std::string c = comprimir("conteúdo da página");
    EXPECT_FALSE(pf::descomprimir(bytes(c), c.size() - 1).has_value());  // truncated
    const std::string lixo = "isto não é brotli";
    EXPECT_FALSE(pf::descomprimir(bytes(lixo), lixo.size()).has_value());
    // The temporary from c + "x" lives until the statement ends, so the pointer stays valid during
    // the call.
    EXPECT_FALSE(pf::descomprimir(bytes(c + "x"), c.size() + 1).has_value());  // trailing bytes
}

TEST(JanelaPagina, EnderecoDaPropriaPagina) {
    for (const char* e : {"korvane://localhost/index.html", "korvane://localhost/", "korvane://localhost",
                          "korvane://localhost/app.js?x#y"})
        EXPECT_TRUE(pf::endereco_da_pagina(e)) << e;
    // Only the lowercase scheme with host exactly localhost passes. A port, a longer host, an
    // uppercase scheme or another host fail.
    for (const char* e : {"https://korvaneapp.com/", "korvane://localhost.evil/", "korvane://localhost:8080/",
                          "korvane://localhostx/", "KORVANE://localhost/", "about:blank", "", "korvane://outro/"})
        EXPECT_FALSE(pf::endereco_da_pagina(e)) << e;
}

}  // namespace

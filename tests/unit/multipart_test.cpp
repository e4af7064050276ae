/*
 * Tests how uploads are encoded. detectar_tipo_arquivo names a file type from its leading bytes.
 * montar_multipart writes the text fields and then a file part whose Content-Type comes from that
 * detection, with the filename sanitised and field names escaped. nova_fronteira supplies a random
 * boundary when none is passed. The last test posts a built body to a local httplib server to show
 * that a real parser recovers every part.
 */
#include "korvane/servico/multipart.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;

namespace korvane {
namespace {

// Leading signatures used both as detection input and as file content.
const std::string PNG = "\x89PNG\r\n\x1A\n"s;
const std::string JPEG = "\xFF\xD8\xFF"s;

// An esperado of nullopt means no type is recognised.
struct CasoTipo {
    const char* nome;
    std::string bytes;
    std::optional<TipoArquivo> esperado;
};

const TipoArquivo JPG_{"image/jpeg", "jpg"};
const TipoArquivo PNG_{"image/png", "png"};
const TipoArquivo WEBP_{"image/webp", "webp"};
const TipoArquivo GIF_{"image/gif", "gif"};
const TipoArquivo PDF_{"application/pdf", "pdf"};

// A signature at the start must be complete: two JPEG bytes or seven PNG bytes fail. WebP needs
// RIFF plus WEBP at bytes 8 to 11, and only GIF87a and GIF89a count. "%PDF-" is found at offset
// 1019 but not at 1020. It is also found after a RIFF header that is not WebP, while a JPEG start
// takes priority over it.
TEST(MultipartTipo, PelaAssinatura) {
    const std::vector<CasoTipo> casos = {
        {"vazio", "", std::nullopt},
        {"dois bytes de jpeg", "\xFF\xD8"s, std::nullopt},
        {"jpeg de tres bytes", JPEG, JPG_},
        {"jpeg com pdf adiante", JPEG + "xx%PDF-1.7"s, JPG_},
        {"png", PNG + "IHDR"s, PNG_},
        {"png curto demais", PNG.substr(0, 7), std::nullopt},
        {"webp", "RIFF\x10\0\0\0WEBPVP8 "s, WEBP_},
        {"riff e webp em onze bytes", "RIFF\0\0\0\0WEB"s, std::nullopt},
        {"riff de audio", "RIFF\0\0\0\0WAVEfmt "s, std::nullopt},
        {"riff de audio com pdf adiante", "RIFF\0\0\0\0WAVE%PDF-"s, PDF_},
        {"gif87a", "GIF87a", GIF_},
        {"gif89a", "GIF89a", GIF_},
        {"gif88a", "GIF88a", std::nullopt},
        {"pdf no inicio", "%PDF-1.4\n", PDF_},
        {"pdf sem o hifen", "%PDF", std::nullopt},
        {"pdf em 1019", std::string(1019, 'x') + "%PDF-", PDF_},
        {"pdf em 1020", std::string(1020, 'x') + "%PDF-", std::nullopt},
        {"texto", "ola, mundo", std::nullopt},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(detectar_tipo_arquivo(c.bytes), c.esperado) << c.nome;
    }
}

// The unsigned-byte span overload gives the same result as the string form.
TEST(MultipartTipo, BytesSemSinal) {
    const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    EXPECT_EQ(detectar_tipo_arquivo(std::span<const std::uint8_t>(gif)), GIF_);
}

// A fixed boundary lets the expected bodies be written out byte for byte. It has the random
// boundary's shape: "----korvane" plus 32 hex digits.
const std::string B = "----korvane0123456789abcdef0123456789abcdef";

// Text fields come first, each as its own part, then the file part named arquivo with its detected
// type. The file bytes, including their own CRLF, are copied unchanged, and a CRLF comes before
// the closing boundary.
TEST(MultipartCorpo, ByteAByte) {
    const std::vector<CampoTexto> campos = {{"pasta", "12"}};
    const auto r = montar_multipart("relatório.pdf", "%PDF-1.4\r\nfim"s, campos, B);
    EXPECT_EQ(r.content_type, "multipart/form-data; boundary=" + B);
    EXPECT_EQ(r.corpo, "--" + B + "\r\n" +
                           "Content-Disposition: form-data; name=\"pasta\"\r\n"
                           "\r\n"
                           "12\r\n"
                           "--" + B + "\r\n" +
                           "Content-Disposition: form-data; name=\"arquivo\"; filename=\"relatório.pdf\"\r\n"
                           "Content-Type: application/pdf\r\n"
                           "\r\n"
                           "%PDF-1.4\r\nfim"
                           "\r\n--" + B + "--\r\n");
}

// With no fields the file part comes first. Bytes that match no signature are sent as
// application/octet-stream even with a .pdf name: the content decides the type, not the name.
TEST(MultipartCorpo, SemCamposETipoDesconhecido) {
    const auto r = montar_multipart("dados.pdf", "nao sou pdf"s, {}, B);
    EXPECT_EQ(r.corpo, "--" + B + "\r\n" +
                           "Content-Disposition: form-data; name=\"arquivo\"; filename=\"dados.pdf\"\r\n"
                           "Content-Type: application/octet-stream\r\n"
                           "\r\n"
                           "nao sou pdf"
                           "\r\n--" + B + "--\r\n");
}

// Returns the text from "; filename=\"" to the end of that header line, so each case compares only
// how the name was rewritten.
std::string cabeca_do_arquivo(std::string_view nome) {
    const auto corpo = montar_multipart(nome, PNG, {}, B).corpo;
    const auto ini = corpo.find("; filename=\"");
    const auto fim = corpo.find("\r\n", ini);
    return corpo.substr(ini, fim - ini);
}

// Each of these becomes one underscore: quotes, slashes, backslashes, NUL, TAB and DEL, and each
// two-byte C1 control. CR and LF become two underscores, so no header line can be added. Accented
// letters and spaces stay, and "../" loses its slash.
TEST(MultipartCorpo, NomeDoArquivo) {
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"a\"b/c\\d.pdf", "a_b_c_d.pdf"},
        {"linha\nquebrada.png", "linha_quebrada.png"},
        {"x\r\nContent-Type: text/html", "x__Content-Type: text_html"},
        {"nul\0tab\tdel\x7F"s, "nul_tab_del_"},
        {"c1\xC2\x85\xC2\x9F.png", "c1__.png"},
        {"ação é ñ.png", "ação é ñ.png"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"", ""},
    };
    for (const auto& [nome, esperado] : casos) {
        EXPECT_EQ(cabeca_do_arquivo(nome), "; filename=\"" + esperado + "\"") << nome;
    }
}

// A field name is the program's own, but one with a quote or a line end must not be able to
// add header lines or parts of its own.
TEST(MultipartCorpo, NomeDeCampoNaoQuebraACabeca) {
    // Field names are percent-encoded rather than replaced: the quote becomes %22, CR %0D and LF
    // %0A, so the injected Content-Type stays inside the name.
    const std::vector<CampoTexto> campos = {{"x\"\r\nContent-Type: text/html", "v"}};
    const auto corpo = montar_multipart("a.png", PNG, campos, B).corpo;
    EXPECT_TRUE(corpo.starts_with("--" + B + "\r\nContent-Disposition: form-data; name=\"x%22%0D%0AContent-Type: "
                                              "text/html\"\r\n\r\nv\r\n"))
        << corpo;
}

// Without an explicit boundary, each call draws a new one: 43 characters, "----korvane" then
// lowercase hex. The same value appears in the header and opens and closes the body.
TEST(MultipartFronteira, AleatoriaEmCadaCorpo) {
    const auto a = montar_multipart("a.png", PNG, {});
    const auto b = montar_multipart("a.png", PNG, {});
    for (const auto* r : {&a, &b}) {
        const std::string prefixo = "multipart/form-data; boundary=";
        ASSERT_TRUE(r->content_type.starts_with(prefixo));
        const auto fronteira = r->content_type.substr(prefixo.size());
        ASSERT_EQ(fronteira.size(), 43u);
        EXPECT_TRUE(fronteira.starts_with("----korvane"));
        // Offset 11 skips the "----korvane" prefix.
        EXPECT_EQ(fronteira.find_first_not_of("0123456789abcdef", 11), std::string::npos) << fronteira;
        EXPECT_TRUE(r->corpo.starts_with("--" + fronteira + "\r\n"));
        EXPECT_TRUE(r->corpo.ends_with("\r\n--" + fronteira + "--\r\n"));
    }
    EXPECT_NE(a.content_type, b.content_type);
    EXPECT_NE(nova_fronteira(), nova_fronteira());
}

// The body as a server reads it: every part comes back whole, even when the file and a value
// hold line breaks and dashes.
TEST(MultipartFronteira, ServidorLeOsCampos) {
    httplib::Server servidor;
    httplib::MultipartFormDataMap recebido;
    // The handler copies the parsed parts into recebido through the reference. They are read only
    // after join, so the copy is visible to the test thread.
    servidor.Post("/arquivos", [&](const httplib::Request& req, httplib::Response& res) {
        recebido = req.files;
        res.set_content("ok", "text/plain");
    });
    // Binding to any free loopback port avoids clashes. A value above zero means the bind worked.
    const int porta = servidor.bind_to_any_port("127.0.0.1");
    ASSERT_GT(porta, 0);
    std::thread t([&] { servidor.listen_after_bind(); });
    // stop() does nothing until the server runs: wait, or a failed request would hang the join.
    while (!servidor.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // The file holds CRLF, dashes, a NUL, a 0xFF byte and 3000 more bytes. A parser that split on
    // anything short of the full boundary would cut it.
    const std::string arquivo = PNG + "\r\n--\r\n\0\xFF"s + std::string(3000, 'z');
    const std::vector<CampoTexto> campos = {{"pasta", "sem-pasta"}, {"nota", "linha 1\r\n--linha 2\r\n"}};
    // No boundary is passed, so the random one is used. The quotes in the name come back as
    // underscores.
    const auto r = montar_multipart("foto \"1\".png", arquivo, campos);
    httplib::Client cliente("127.0.0.1", porta);
    const auto res = cliente.Post("/arquivos", r.corpo, r.content_type.c_str());
    // The server is stopped and the thread joined before any assertion, so a failing ASSERT cannot
    // leave the thread running.
    servidor.stop();
    t.join();

    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Three parts: the two fields and the file under the name arquivo.
    ASSERT_EQ(recebido.size(), 3u);
    EXPECT_EQ(recebido.find("pasta")->second.content, "sem-pasta");
    EXPECT_EQ(recebido.find("nota")->second.content, "linha 1\r\n--linha 2\r\n");
    const auto& parte = recebido.find("arquivo")->second;
    EXPECT_EQ(parte.filename, "foto _1_.png");
    EXPECT_EQ(parte.content_type, "image/png");
    EXPECT_EQ(parte.content, arquivo);
}

}  // namespace
}  // namespace korvane

// The browser sign-in's pieces on their own: error texts, random texts and the PKCE challenge,
// the reading of registration and token answers, the listener's decisions and answer bytes,
// and the listener on a real socket (deadlines, cancellation, passing peers).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>

#include <korvane/entrada/oauth.hpp>
#include <korvane/entrada/retorno.hpp>

namespace {

using namespace korvane;
using namespace std::chrono_literals;
using Relogio = OuvinteRetorno::Relogio;

// ---- texts and helpers ------------------------------------------------------------------

TEST(EntradaTextos, ErrosComSeusTextos) {
    EXPECT_EQ(exibir_erro_oauth({erro_oauth::Rede{"Timeout was reached"}}), "sem conexão com o site: Timeout was reached");
    EXPECT_EQ(exibir_erro_oauth({erro_oauth::Site{"recusado"}}), "recusado");
    EXPECT_EQ(exibir_erro_oauth({erro_oauth::Negado{}}), "Você não autorizou o Korvane Desktop no site.");
    EXPECT_EQ(exibir_erro_oauth({erro_oauth::TempoEsgotado{}}), "O tempo para autorizar acabou. Tente de novo.");
    EXPECT_EQ(exibir_erro_oauth({erro_oauth::Cancelado{}}), "Cancelado.");
    EXPECT_EQ(exibir_erro_oauth({erro_oauth::Local{"Address already in use"}}), "erro local: Address already in use");
    // Every scope the client asks for, joined by single spaces in this order.
    EXPECT_EQ(escopos_juntos(),
              "favoritos:ler favoritos:escrever favoritos:excluir pacotes:ler pacotes:escrever notas:ler "
              "notas:escrever notas:excluir");
}

TEST(EntradaTextos, OrigemDoSite) {
    // The path is dropped down to scheme, host and port, with repeated /api/v1 segments and
    // trailing slashes removed as well.
    EXPECT_EQ(origem_site("https://korvaneapp.com/api/v1"), "https://korvaneapp.com");
    EXPECT_EQ(origem_site("https://korvaneapp.com/api/v1/api/v1/"), "https://korvaneapp.com");
    EXPECT_EQ(origem_site("http://127.0.0.1:8080/"), "http://127.0.0.1:8080");
}

TEST(EntradaTextos, MensagemDeErro) {
    const struct {
        const char* corpo;
        const char* esperado;
    } casos[] = {
        {R"({"error":"invalid_grant","error_description":7})", "invalid_grant"},
        {R"({"error_description":"","message":"m"})", ""},
        {R"({"message":"m","error":"e"})", "m"},
        {R"({"error":null})", "reserva"},
        {R"(["error_description"])", "reserva"},
        {R"("texto")", "reserva"},
        {"null", "reserva"},
    };
    // Cases: a non-string error_description gives way to error; an empty error_description still
    // wins over message; message comes before error; null values and non-object bodies fall back
    // to the text passed in.
    for (const auto& c : casos)
        EXPECT_EQ(mensagem_erro_oauth(Json::parse(c.corpo), "reserva"), c.esperado) << c.corpo;
    // The site's own words are shown bounded and without control characters.
    EXPECT_EQ(mensagem_erro_oauth(Json{{"error_description", std::string(1'000'000, 'd')}}, "reserva"),
              std::string(300, 'd') + "…");
    // The newline becomes a space and the BEL byte becomes U+FFFD.
    EXPECT_EQ(mensagem_erro_oauth(Json{{"message", "Acesso\nnegado\x07."}}, "reserva"), "Acesso negado\uFFFD.");
}

TEST(EntradaTextos, AleatoriosEDesafio) {
    // 64 characters, each an ASCII letter or digit.
    const std::string a = texto_aleatorio(64);
    ASSERT_EQ(a.size(), 64u);
    for (const char c : a) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
    EXPECT_NE(texto_aleatorio(64), a);
    // Every character of the alphabet turns up: nothing is left out of the draw.
    std::set<char> vistos;
    const std::string longo = texto_aleatorio(4000);
    vistos.insert(longo.begin(), longo.end());
    // 26 + 26 + 10 = 62 characters; with 4000 draws every one of them is expected to appear.
    EXPECT_EQ(vistos.size(), 62u);

    EXPECT_EQ(desafio_pkce("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
    // The challenge is 43 characters long for a 64-character input as well as for "abc".
    EXPECT_EQ(desafio_pkce(a).size(), 43u);
}

TEST(EntradaTextos, IdentificadorDoRegistro) {
    const struct {
        const char* corpo;
        std::optional<std::string> esperado;
    } casos[] = {
        {R"({"client_id":"abc"})", "abc"},
        {R"({"client_id":""})", ""},
        {R"({"client_id":123})", "123"},
        {R"({"client_id":-1})", std::nullopt},
        {R"({"client_id":1.5})", std::nullopt},
        {R"({"client_id":null})", std::nullopt},
        {R"({"client_id":[1]})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([1])", std::nullopt},
    };
    // A string is taken as it is, even empty; a non-negative integer becomes its decimal text; a
    // negative or fractional number, null, an array, a missing field or a non-object body give
    // std::nullopt.
    for (const auto& c : casos) EXPECT_EQ(ler_client_id(Json::parse(c.corpo)), c.esperado) << c.corpo;
}

TEST(EntradaTextos, RespostaDoToken) {
    const std::string reserva = "O site não liberou o acesso. Entre de novo.";
    // A 200 answer holding both access_token and refresh_token is accepted.
    auto ok = ler_resposta_token(200, R"({"access_token":"a","refresh_token":"r","expires_in":3600})", reserva);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->access_token, "a");
    EXPECT_EQ(ok->refresh_token, "r");

    const struct {
        std::uint16_t status;
        const char* corpo;
        const char* esperado;
    } recusas[] = {
        {200, R"({"access_token":"a"})", "O site não liberou o acesso. Entre de novo."},
        {200, "não é json", "O site não liberou o acesso. Entre de novo."},
        {400, R"({"access_token":"a","refresh_token":"r"})", "O site não liberou o acesso. Entre de novo."},
        {400, R"({"error":"invalid_grant","error_description":"Sessão expirada."})", "Sessão expirada."},
        {500, "\xff\xfe", "O site não liberou o acesso. Entre de novo."},
    };
    // Refused: a missing refresh_token, a body that is not JSON, and a non-2xx status even with
    // both tokens. A site error_description replaces the fallback text.
    for (const auto& c : recusas) {
        auto lido = ler_resposta_token(c.status, c.corpo, reserva);
        ASSERT_FALSE(lido) << c.corpo;
        EXPECT_EQ(lido.error(), ErroOAuth{erro_oauth::Site{c.esperado}}) << c.corpo;
    }
}

TEST(EntradaTextos, CorpoDeFormulario) {
    // Spaces become "+"; reserved characters and "~" are percent-encoded; "*-._" stay as they are;
    // "é" becomes its two UTF-8 bytes, %C3%A9.
    EXPECT_EQ(corpo_formulario({{"a b", "http://x/y?z=1&w"}, {"c", "é*-._~"}}),
              "a+b=http%3A%2F%2Fx%2Fy%3Fz%3D1%26w&c=%C3%A9*-._%7E");
}

// ---- the listener's decisions -----------------------------------------------------------

TEST(EntradaRetorno, Decisoes) {
    using Fim = DecisaoRetorno::Fim;
    const struct {
        const char* cabeca;
        std::uint16_t status;
        const char* mensagem;
        Fim fim;
        const char* codigo;
    } casos[] = {
        {"GET /callback?code=c1&state=S HTTP/1.1\r\nHost: x\r\n\r\n", 200,
         "Pronto! Pode fechar esta aba e voltar ao Korvane.", Fim::codigo, "c1"},
        {"POST /callback?state=S&code=c2 HTTP/1.1\r\n\r\n", 200, "Pronto! Pode fechar esta aba e voltar ao Korvane.",
         Fim::codigo, "c2"},
        {"GET /callback?error=access_denied&state=S HTTP/1.1\r\n\r\n", 200, "Você não autorizou. Pode fechar esta aba.",
         Fim::negado, ""},
        {"GET /callback?error=&code=c&state=S HTTP/1.1\r\n\r\n", 200, "Você não autorizou. Pode fechar esta aba.",
         Fim::negado, ""},
        {"GET /callback?code=c&state=T HTTP/1.1\r\n\r\n", 400,
         "Este link não é deste login. Volte ao Korvane e tente de novo.", Fim::continuar, ""},
        {"GET /callback?code=c HTTP/1.1\r\n\r\n", 400, "Este link não é deste login. Volte ao Korvane e tente de novo.",
         Fim::continuar, ""},
        {"GET /callback?error=x&state=T HTTP/1.1\r\n\r\n", 400,
         "Este link não é deste login. Volte ao Korvane e tente de novo.", Fim::continuar, ""},
        {"GET /callback?state=S HTTP/1.1\r\n\r\n", 400, "Faltou o código. Tente de novo.", Fim::continuar, ""},
        {"GET /callback?state=S&code= HTTP/1.1\r\n\r\n", 400, "Faltou o código. Tente de novo.", Fim::continuar, ""},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", 404, "Nada aqui.", Fim::continuar, ""},
        {"", 404, "Nada aqui.", Fim::continuar, ""},
        {"GET", 404, "Nada aqui.", Fim::continuar, ""},
        {"GET /callback/ HTTP/1.1\r\n\r\n", 404, "Nada aqui.", Fim::continuar, ""},
        {"GET /x/../callback?state=S&code=c3 HTTP/1.1\r\n\r\n", 200,
         "Pronto! Pode fechar esta aba e voltar ao Korvane.", Fim::codigo, "c3"},
        {"GET /%2e/callback?state=S&code=c4#f HTTP/1.1\r\n\r\n", 200,
         "Pronto! Pode fechar esta aba e voltar ao Korvane.", Fim::codigo, "c4"},
        {"GET :porta HTTP/1.1\r\n\r\n", 400, "Pedido inválido.", Fim::continuar, ""},
        {"GET @/callback HTTP/1.1\r\n\r\n", 400, "Pedido inválido.", Fim::continuar, ""},
        {"GET [::1]/callback HTTP/1.1\r\n\r\n", 400, "Pedido inválido.", Fim::continuar, ""},
        // The state is compared after form decoding; the code comes out decoded as well.
        {"GET /callback?state=a+b%2Fc&code=x%3Dy HTTP/1.1\r\n\r\n", 200,
         "Pronto! Pode fechar esta aba e voltar ao Korvane.", Fim::codigo, "x=y"},
    };
    // Parameters may come in either order and with POST too. An error parameter, even an empty
    // one, means denied even when a code is present. A state mismatch is checked first, so error=x
    // with the wrong state is a 400 that keeps listening. Only the exact path /callback counts,
    // after dot segments are resolved and the fragment dropped. Targets that look like authorities
    // are rejected as invalid.
    for (const auto& c : casos) {
        // The form-decoding case expects state "a b/c" ("+" becomes a space, %2F a slash); every
        // other case expects "S".
        const std::string esperado_estado = std::string(c.cabeca).find("a+b") != std::string::npos ? "a b/c" : "S";
        const DecisaoRetorno d = decidir_retorno(c.cabeca, esperado_estado);
        EXPECT_EQ(d.status, c.status) << c.cabeca;
        EXPECT_EQ(d.mensagem, c.mensagem) << c.cabeca;
        EXPECT_EQ(d.fim, c.fim) << c.cabeca;
        EXPECT_EQ(d.codigo, c.codigo) << c.cabeca;
    }
}

TEST(EntradaRetorno, ParametrosDaConsulta) {
    // The first of two repeated keys wins.
    EXPECT_EQ(parametro_consulta("a=1&a=2", "a"), "1");
    // A key without "=" gives an empty value, and empty pairs are skipped.
    EXPECT_EQ(parametro_consulta("&&b&a=", "b"), "");
    // The key is decoded before it is compared, and the value runs from the first "=" on, so
    // "a%3D=1=2" gives key "a=" and value "1=2".
    EXPECT_EQ(parametro_consulta("a%3D=1=2", "a="), "1=2");
    // %ff on its own is not UTF-8, so it becomes U+FFFD, encoded as EF BF BD.
    EXPECT_EQ(parametro_consulta("x=%ff", "x"), "\xEF\xBF\xBD");
    // A malformed escape is kept literally while "+" still becomes a space.
    EXPECT_EQ(parametro_consulta("x=%zz+", "x"), "%zz ");
    EXPECT_EQ(parametro_consulta("", "a"), std::nullopt);
    // Key matching is case-sensitive.
    EXPECT_EQ(parametro_consulta("A=1", "a"), std::nullopt);
}

TEST(EntradaRetorno, BytesDaResposta) {
    const std::string r = resposta_retorno(404, "Nada aqui.");
    const std::string pagina =
        "<!doctype html><html lang=\"pt-BR\"><meta charset=\"utf-8\"><title>Korvane</title><body "
        "style=\"background:#000;color:#00ff41;font:16px ui-monospace,monospace;display:grid;place-items:center;"
        "height:90vh\"><p>&gt; Nada aqui.</p></body></html>";
    // The full bytes: status line, UTF-8 HTML type, a length matching the page, no-store and
    // Connection: close, then the page, whose message is escaped behind a "&gt; " prompt.
    EXPECT_EQ(r, "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                     std::to_string(pagina.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + pagina);
    // Content-Length counts bytes, not characters.
    const std::string ok = resposta_retorno(200, "Você não autorizou. Pode fechar esta aba.");
    EXPECT_TRUE(ok.starts_with("HTTP/1.1 200 OK\r\n"));
    // 268 is the page's length in bytes; the accented characters take two bytes each.
    EXPECT_NE(ok.find("Content-Length: 268\r\n"), std::string::npos) << ok;
    EXPECT_TRUE(resposta_retorno(400, "x").starts_with("HTTP/1.1 400 Bad Request\r\n"));
}

// ---- the listener on a socket -----------------------------------------------------------

// A connection to the listener's port; -1 when it cannot connect.
int conectar(std::uint16_t porta) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(porta);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `pedido` and reads the whole answer.
std::string pedir(std::uint16_t porta, const std::string& pedido) {
    const int fd = conectar(porta);
    if (fd < 0) return "sem conexão";
    (void)::send(fd, pedido.data(), pedido.size(), MSG_NOSIGNAL);
    std::string resposta;
    char buf[1024];
    // Reads until the listener closes the connection, which its Connection: close answers do.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) resposta.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return resposta;
}

TEST(EntradaOuvinte, ServeAteOCodigoCerto) {
    auto ouvinte = OuvinteRetorno::abrir();
    ASSERT_TRUE(ouvinte);
    const auto porta = ouvinte->porta();
    // escutar takes the expected state, an overall deadline and a cancel check; an empty check
    // means the wait cannot be cancelled.
    auto resultado = std::async(std::launch::async, [&] { return ouvinte->escutar("S", Relogio::now() + 10s, {}); });

    // A peer that connects and sends nothing holds the listener for one head deadline at most,
    // and one that trickles bytes cannot stretch it read by read.
    const int mudo = conectar(porta);
    ASSERT_GE(mudo, 0);
    // A 404 and a wrong state each get their answer, and listening goes on.
    EXPECT_TRUE(pedir(porta, "GET /favicon.ico HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 404 Not Found\r\n"));
    EXPECT_TRUE(pedir(porta, "GET /callback?code=c&state=outro HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 400 "));
    const std::string pronto = pedir(porta, "GET /callback?code=o-codigo&state=S HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(pronto.starts_with("HTTP/1.1 200 OK\r\n")) << pronto;
    EXPECT_TRUE(pronto.ends_with("Pronto! Pode fechar esta aba e voltar ao Korvane.</p></body></html>"));
    // Only the request with the right state and a code ends escutar, which returns that code.
    auto codigo = resultado.get();
    ASSERT_TRUE(codigo);
    EXPECT_EQ(*codigo, "o-codigo");
    ::close(mudo);
    ouvinte->fechar();
    // After fechar the port no longer accepts connections, so conectar returns -1.
    EXPECT_EQ(conectar(porta), -1);
}

TEST(EntradaOuvinte, UmPrazoPorCabecalho) {
    auto ouvinte = OuvinteRetorno::abrir();
    ASSERT_TRUE(ouvinte);
    const auto porta = ouvinte->porta();
    const auto inicio = Relogio::now();
    auto resultado =
        std::async(std::launch::async, [&] { return ouvinte->escutar("S", Relogio::now() + 20s, {}, 600ms); });
    // One byte every 200 ms: every read arrives in time, the head never ends.
    std::thread lento([porta] {
        const int fd = conectar(porta);
        for (int i = 0; i < 15 && fd >= 0; ++i) {
            if (::send(fd, "G", 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(200ms);
        }
        if (fd >= 0) ::close(fd);
    });
    std::this_thread::sleep_for(100ms);
    // The good request arrives while the slow peer is still connected, and it must still be
    // served.
    const std::string pronto = pedir(porta, "GET /callback?code=c&state=S HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(pronto.starts_with("HTTP/1.1 200 OK\r\n"));
    ASSERT_TRUE(resultado.get());
    // The whole exchange stays under 2 s, so the slow peer held the listener for no more than
    // about one head deadline.
    EXPECT_LT(Relogio::now() - inicio, 2s);
    lento.join();
}

TEST(EntradaOuvinte, PrazoECancelamento) {
    auto ouvinte = OuvinteRetorno::abrir();
    ASSERT_TRUE(ouvinte);
    // No one connects, so the 100 ms deadline gives TempoEsgotado.
    auto tempo = ouvinte->escutar("S", Relogio::now() + 100ms, {});
    ASSERT_FALSE(tempo);
    EXPECT_EQ(tempo.error(), ErroOAuth{erro_oauth::TempoEsgotado{}});

    // Cancelling ends the wait also while a connection is being read.
    std::atomic<bool> cancelar = false;
    // A silent connection keeps the listener busy reading a head when the cancel arrives.
    const int mudo = conectar(ouvinte->porta());
    auto resultado = std::async(std::launch::async, [&] {
        return ouvinte->escutar("S", Relogio::now() + 20s, [&] { return cancelar.load(); });
    });
    std::this_thread::sleep_for(150ms);
    cancelar = true;
    // The cancel check is read while waiting, so escutar has to return within 2 s of cancelar
    // being set, long before its 20 s deadline.
    ASSERT_EQ(resultado.wait_for(2s), std::future_status::ready);
    auto cancelado = resultado.get();
    ASSERT_FALSE(cancelado);
    EXPECT_EQ(cancelado.error(), ErroOAuth{erro_oauth::Cancelado{}});
    ::close(mudo);
}

TEST(EntradaOuvinte, SoEmLoopback) {
    auto ouvinte = OuvinteRetorno::abrir();
    ASSERT_TRUE(ouvinte);
    // Any other address of this machine finds nothing on the port.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(ouvinte->porta());
    a.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
}

}  // namespace

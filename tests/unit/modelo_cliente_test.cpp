// The chat client of the local model server against the stand-in server: the request it
// sends, how it reads the answer, every error with its text, and its time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "korvane/modelo/motor.hpp"
#include "modelo_duplo.hpp"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using teste::DuploModelo;
using teste::RespostaModelo;

// A one-message request with non-ASCII content and an integer temperature, so the sent bytes show
// the encoding and number form as well as member order.
Json corpo_simples() {
    Json corpo = Json::object();
    corpo["messages"] = Json::array({Json::object({{"role", "user"}, {"content", "ação"}})});
    corpo["temperature"] = 0;
    return corpo;
}

// Folds a result into one string, success as "<ok text>" (so an empty answer reads "<ok >") and
// failure as its error text, letting both kinds be compared with one EXPECT_EQ.
std::string texto_de(const std::expected<std::string, std::string>& r) { return r ? "<ok " + *r + ">" : r.error(); }

TEST(ClienteIa, EnviaOCorpoCompactoAoEnderecoDoChatSemBarraDupla) {
    DuploModelo duplo;
    // Trailing slashes on the origin, none, one or three, are all dropped from the base, so the
    // path never gets a double slash.
    for (const char* sufixo : {"", "/", "///"}) {
        SCOPED_TRACE(sufixo);
        const ClienteIa cliente = criar_cliente_ia(duplo.origem() + sufixo, std::nullopt);
        EXPECT_EQ(cliente.base(), duplo.origem());
        ASSERT_TRUE(completar_chat(cliente, corpo_simples()));
        const auto pedido = duplo.requisicoes().back();
        EXPECT_EQ(pedido.metodo, "POST");
        EXPECT_EQ(pedido.caminho, "/v1/chat/completions");
        EXPECT_EQ(pedido.tipo, "application/json");
        // Compact, members in their order, UTF-8 as itself.
        EXPECT_EQ(pedido.corpo, R"({"messages":[{"role":"user","content":"ação"}],"temperature":0})");
    }
}

TEST(ClienteIa, AChaveViajaComoPortadorSoQuandoExiste) {
    DuploModelo com_chave("abcDEF123");
    const ClienteIa certo = criar_cliente_ia(com_chave.origem(), "abcDEF123");
    EXPECT_TRUE(completar_chat(certo, corpo_simples()));
    EXPECT_TRUE(pronto(certo));
    // pronto sends the key too: every request recorded so far, the chat and the health check,
    // carries it.
    for (const auto& pedido : com_chave.requisicoes()) EXPECT_EQ(pedido.autorizacao, "Bearer abcDEF123");

    // The real server refuses a request without its key; the client reports the status.
    const ClienteIa sem = criar_cliente_ia(com_chave.origem(), std::nullopt);
    EXPECT_EQ(texto_de(completar_chat(sem, corpo_simples())),
              "falha ao falar com o motor da IA: status 401 em " + com_chave.origem() + "/v1/chat/completions");
    EXPECT_FALSE(pronto(sem));
    // Both calls of the keyless client, chat then health check, were recorded with no
    // authorization at all.
    EXPECT_EQ(com_chave.requisicoes().back().autorizacao, std::nullopt);
    EXPECT_EQ(com_chave.requisicoes()[com_chave.requisicoes().size() - 2].autorizacao, std::nullopt);

    // A key that would end the header line is never sent.
    const ClienteIa quebrada = criar_cliente_ia(com_chave.origem(), "abc\r\nX-Outro: 1");
    // The request count is taken first, so the check after shows that neither completar_chat nor
    // pronto reached the server with the broken key.
    const std::size_t antes = com_chave.requisicoes().size();
    EXPECT_FALSE(completar_chat(quebrada, corpo_simples()));
    EXPECT_FALSE(pronto(quebrada));
    EXPECT_EQ(com_chave.requisicoes().size(), antes);
}

// Only choices[0].message.content as a string is read; any other shape is a format error quoting
// the body as received, and a non-2xx status is an HTTP error even when the body would have been
// good.
TEST(ClienteIa, LeSoOTextoDaPrimeiraEscolha) {
    DuploModelo duplo;
    const ClienteIa cliente = criar_cliente_ia(duplo.origem(), std::nullopt);
    const std::string completo = DuploModelo::completar(R"({"acao":"listar"})");
    struct Caso {
        const char* nome;
        int status;
        std::string corpo;
        std::string esperado;
    };
    const std::string url = duplo.origem() + "/v1/chat/completions";
    const Caso casos[] = {
        {"texto", 200, completo, R"(<ok {"acao":"listar"}>)"},
        {"texto vazio", 200, R"({"choices":[{"message":{"content":""}}]})", "<ok >"},
        {"sem escolhas", 200, R"({"choices":[]})", R"(a IA respondeu fora do formato: {"choices":[]})"},
        {"conteúdo nulo", 200, R"({"choices":[{"message":{"content":null}}]})",
         R"(a IA respondeu fora do formato: {"choices":[{"message":{"content":null}}]})"},
        {"conteúdo número", 200, R"({"choices":[{"message":{"content":7}}],"z":1})",
         R"(a IA respondeu fora do formato: {"choices":[{"message":{"content":7}}],"z":1})"},
        {"escolhas não é lista", 200, R"({"choices":{"0":1}})", R"(a IA respondeu fora do formato: {"choices":{"0":1}})"},
        {"status 500 com resposta boa", 500, completo, "falha ao falar com o motor da IA: status 500 em " + url},
        {"status 400", 400, "{}", "falha ao falar com o motor da IA: status 400 em " + url},
        {"texto puro", 200, "não sou JSON", "falha ao falar com o motor da IA: a resposta não é JSON"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        RespostaModelo r;
        r.status = caso.status;
        r.corpo = caso.corpo;
        duplo.enfileirar(r);
        const std::string obtido = texto_de(completar_chat(cliente, corpo_simples()));
        // The non-JSON case is checked by its start only; the rest of that message is not pinned
        // down here.
        if (std::string_view(caso.nome) == "texto puro") {
            EXPECT_TRUE(obtido.starts_with(caso.esperado)) << obtido;
        } else {
            EXPECT_EQ(obtido, caso.esperado);
        }
    }
}

TEST(ClienteIa, OLimiteCobreOPedidoInteiro) {
    DuploModelo duplo;
    // The 400 ms limit covers waiting for the headers and for the body: each 3 s delay must be cut
    // before 2.5 s.
    const ClienteIa cliente = criar_cliente_ia(duplo.origem(), std::nullopt, 400ms);
    RespostaModelo cabecalhos_tarde;
    cabecalhos_tarde.atraso = 3s;
    RespostaModelo corpo_tarde;
    corpo_tarde.conteudo = "{}";
    corpo_tarde.atraso_corpo = 3s;
    for (const auto& r : {cabecalhos_tarde, corpo_tarde}) {
        duplo.enfileirar(r);
        const auto inicio = std::chrono::steady_clock::now();
        const auto resposta = completar_chat(cliente, corpo_simples());
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2500ms);
        EXPECT_EQ(texto_de(resposta), "falha ao falar com o motor da IA: Timeout was reached");
    }
    // In time: the same client answers.
    RespostaModelo a_tempo;
    // A 50 ms delay on the body fits inside 400 ms, and the two earlier timeouts leave the client
    // usable.
    a_tempo.conteudo = "ok";
    a_tempo.atraso_corpo = 50ms;
    duplo.enfileirar(a_tempo);
    EXPECT_EQ(texto_de(completar_chat(cliente, corpo_simples())), "<ok ok>");
}

TEST(ClienteIa, ServidorAusente) {
    // The DuploModelo is destroyed at the end of the block, so origem names a server that is gone;
    // the error text must not contain the origin.
    std::string origem;
    {
        DuploModelo duplo;
        origem = duplo.origem();
    }
    const ClienteIa cliente = criar_cliente_ia(origem, "k");
    const std::string texto = texto_de(completar_chat(cliente, corpo_simples()));
    EXPECT_TRUE(texto.starts_with("falha ao falar com o motor da IA: ")) << texto;
    EXPECT_EQ(texto.find(origem), std::string::npos) << texto;
    EXPECT_FALSE(pronto(cliente));
}

TEST(ClienteIa, ProntoSoComStatus2xx) {
    DuploModelo duplo;
    const ClienteIa cliente = criar_cliente_ia(duplo.origem(), std::nullopt);
    // pronto is a GET on /health: 200 and 204 count as ready, 503 and 404 do not.
    for (const auto& [status, esperado] : {std::pair{200, true}, {204, true}, {503, false}, {404, false}}) {
        SCOPED_TRACE(status);
        duplo.definir_saude(status);
        EXPECT_EQ(pronto(cliente), esperado);
        EXPECT_EQ(duplo.requisicoes().back().metodo, "GET");
        EXPECT_EQ(duplo.requisicoes().back().caminho, "/health");
    }
}

TEST(ClienteIa, TextosDosErros) {
    // Each error kind puts its own prefix before its detail; an empty path leaves the SemModelo
    // text ending in a space.
    const std::pair<ErroIa, std::string> casos[] = {
        {ErroIa{erro_ia::SemServidor{"/opt/llama"}}, "não achei o llama-server em /opt/llama"},
        {ErroIa{erro_ia::SemModelo{""}}, "não achei o modelo em "},
        {ErroIa{erro_ia::NaoIniciou{"demorou demais para carregar o modelo"}},
         "o motor da IA não iniciou: demorou demais para carregar o modelo"},
        {ErroIa{erro_ia::Http{"x"}}, "falha ao falar com o motor da IA: x"},
        {ErroIa{erro_ia::Formato{"y"}}, "a IA respondeu fora do formato: y"},
    };
    for (const auto& [erro, texto] : casos) EXPECT_EQ(mostrar_erro_ia(erro), texto);
}

}  // namespace
}  // namespace korvane

// The request pipeline against the local service double: headers, query encoding, the
// answer envelope, error answers, time limits, a stopped task's requests, refused requests and
// the token refresh rule.
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "cliente_duplo.hpp"
#include "duplo_servico.hpp"
#include "korvane/app/camada/tarefas.hpp"
#include "korvane/servico/api.hpp"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using teste::DuploServico;
using teste::Falha;
using teste::favorito_duplo;

// Exercises the request pipeline of ClienteApi against the local DuploServico. Tests script the
// next answer with responder or with a Falha passed to injetar_falha, make one client call, then
// compare the result with what the service recorded through ultima(), alvos() and requisicoes().
// The areas covered are headers, query encoding, the data/meta envelope, error texts and their
// bounds, time limits, stopping a running task, local refusal of bad credentials and paths, and
// proxies. The last group wraps clients with com_renovacao and checks when the refresh callback
// runs, how many requests are sent and which token each carries.
constexpr const char* CHAVE = "chave-pipeline";

class ApiPipeline : public teste::ClienteContraDuplo {
protected:
    ApiPipeline() : ClienteContraDuplo(CHAVE) {}

    // Builds a further client on the same service; tests use it for other tokens or a shorter time
    // limit, with 15 s as the default.
    ClienteApi novo_cliente(std::string token = CHAVE, std::chrono::milliseconds limite = 15s) {
        return criar_cliente_api(std::move(token), duplo.origem(), limite);
    }

    // The fixture's client uses CHAVE, the key the base was set up with, and the default limit.
    ClienteApi cliente = novo_cliente();
};

std::string texto_erro(const ErroApi& erro) { return exibir_erro_api(erro); }

// A GET carries the bearer key, a JSON Accept and the User-Agent, but no Content-Type, no Expect
// header and no body. The POST below adds Content-Type only because it has a JSON body.
TEST_F(ApiPipeline, CabecalhosDeCadaPedido) {
    ASSERT_TRUE(cliente.listar_pastas());
    auto get = ultima();
    EXPECT_EQ(get.metodo, "GET");
    EXPECT_EQ(get.cabecalho("Authorization"), std::string("Bearer ") + CHAVE);
    EXPECT_EQ(get.cabecalho("Accept"), "application/json");
    EXPECT_EQ(get.cabecalho("User-Agent"), "KorvaneDesktop/0.2.1");
    EXPECT_EQ(get.cabecalho("Content-Type"), std::nullopt);
    EXPECT_EQ(get.cabecalho("Expect"), std::nullopt);
    EXPECT_TRUE(get.corpo.empty());

    ASSERT_TRUE(cliente.criar_pasta("Dev"));
    auto post = ultima();
    EXPECT_EQ(post.metodo, "POST");
    EXPECT_EQ(post.cabecalho("Content-Type"), "application/json");
    EXPECT_EQ(post.corpo, R"({"nome":"Dev"})");
}

TEST_F(ApiPipeline, BaseDoCliente) {
    EXPECT_EQ(cliente.base(), duplo.origem() + "/api/v1");
    // A trailing slash on the origin is dropped before "/api/v1" is appended, so both forms give
    // the same base.
    EXPECT_EQ(criar_cliente_api("x", duplo.origem() + "/").base(), duplo.origem() + "/api/v1");
    EXPECT_FALSE(cliente.tem_renovacao());
}

TEST_F(ApiPipeline, ConsultaCodificadaComoFormulario) {
    ASSERT_TRUE(cliente.requisicao_bruta(Metodo::GET, "/favoritos",
                                         {{"busca", "a b&c"}, {"x y", "ç~*-._/=+%"}, {"vazio", ""}}, std::nullopt));
    // Form encoding: a space becomes "+", and "&", "/", "=", "+", "%" and "~" are percent-escaped,
    // while "*", "-", "." and "_" stay as they are. Non-ASCII text is escaped byte by byte in
    // UTF-8, so "ç" becomes %C3%A7. An empty value still writes "vazio=".
    EXPECT_EQ(ultima().alvo, "/api/v1/favoritos?busca=a+b%26c&x+y=%C3%A7%7E*-._%2F%3D%2B%25&vazio=");

    ASSERT_TRUE(cliente.requisicao_bruta(Metodo::GET, "/favoritos", {}, std::nullopt));
    // With no parameters the target gets no "?" at all.
    EXPECT_EQ(ultima().alvo, "/api/v1/favoritos");
}

TEST_F(ApiPipeline, RespostaVaziaServeSoParaValorSolto) {
    const auto id = duplo.adicionar_favorito(favorito_duplo("a", "https://a.example"));
    // An empty 204 is accepted by the raw call, which gives null data and an all-zero Meta.
    responder(204, "");
    auto solto = cliente.requisicao_bruta(Metodo::DELETE, "/favoritos/" + std::to_string(id), {}, std::nullopt);
    ASSERT_TRUE(solto) << texto_erro(solto.error());
    EXPECT_TRUE(solto->dados.is_null());
    EXPECT_EQ(solto->meta, Meta{});

    responder(204, "");
    // The same empty 204 fails for the typed delete, because no record can be read from it. It
    // becomes a Servidor error that keeps the status 204.
    auto registro = cliente.excluir_favorito(id);
    ASSERT_FALSE(registro);
    const auto* servidor = registro.error().como<erro_api::Servidor>();
    ASSERT_NE(servidor, nullptr) << texto_erro(registro.error());
    EXPECT_EQ(servidor->status, 204);
    EXPECT_TRUE(servidor->mensagem.starts_with("resposta inesperada: ")) << servidor->mensagem;
}

TEST_F(ApiPipeline, RespostasQueNaoServemParaORegistro) {
    // Each body comes with status 200 but cannot be read as a folder record: a top-level array, a
    // missing or null "data", HTML, or a record without "nome". Each one must become a Servidor
    // error with status 200 and the "resposta inesperada: " prefix.
    const std::pair<std::string, std::string> casos[] = {
        {"array vazio", "[]"},
        {"sem data", R"({"meta":{}})"},
        {"data nulo", R"({"data":null})"},
        {"html", "<html>ok</html>"},
        {"data incompleto", R"({"data":{"id":1}})"},
    };
    for (const auto& [nome, corpo] : casos) {
        responder(200, corpo);
        auto lido = cliente.criar_pasta("x");
        ASSERT_FALSE(lido) << nome;
        const auto* servidor = lido.error().como<erro_api::Servidor>();
        ASSERT_NE(servidor, nullptr) << nome;
        EXPECT_EQ(servidor->status, 200) << nome;
        EXPECT_TRUE(servidor->mensagem.starts_with("resposta inesperada: ")) << nome << ": " << servidor->mensagem;
    }
    responder(200, R"({"data":{"id":1}})");
    // Shows the whole text: the status prefix, then the decoding message naming the missing field.
    EXPECT_EQ(texto_erro(cliente.criar_pasta("x").error()),
              "erro 200 do servidor: resposta inesperada: missing field `nome`");
}

// What the service wrote reaches an error text bounded and without control characters, and a
// record that does not fit is described by the kind of value found, never by the value.
TEST_F(ApiPipeline, TextoDoServicoNoErroTemLimite) {
    // A one-million-character message must come back cut to 300 characters plus "…".
    const std::string enorme(1'000'000, 'a');
    const auto repetido = [](std::size_t n, std::string_view um) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += um;
        return s;
    };
    // "é" takes two bytes in UTF-8, so e300 is 600 bytes but 300 characters. The limit counts
    // characters: 300 "é" stay whole, and a 301st makes the text e300 plus "…".
    const std::string e300 = repetido(300, "é");
    // From the expected texts in this table: "\n", "\t", "\r", U+0085 and U+2028 become spaces,
    // while other control, direction and invisible characters such as NUL, ESC, U+009B, DEL,
    // U+202E, U+200B and U+2069 become U+FFFD. Field errors are joined with one space, so
    // "dois\r\ntrês" after "um" reads "um dois  três". Decoding errors name only the kind of value
    // found, such as string, integer or floating point, never the value itself.
    const struct {
        const char* nome;
        int status;
        std::string corpo;
        std::string texto;
    } casos[] = {
        {"mensagem de 1 MB", 404, R"({"message":")" + enorme + R"("})", std::string(300, 'a') + "…"},
        {"300 caracteres ficam inteiros", 403, R"({"message":")" + e300 + R"("})", e300},
        {"301 caracteres", 403, R"({"message":")" + e300 + R"(é"})", e300 + "…"},
        {"controles", 400, R"({"message":"um\ndois\tr\u0000\u001b[31m\u0085\u009bx\u007f"})",
         "erro 400 do servidor: um dois r\uFFFD\uFFFD[31m \uFFFDx\uFFFD"},
        {"direção e invisíveis", 403, R"({"message":"a\u2028b \u202egnp.exe\u200b\u2069"})",
         "a b \uFFFDgnp.exe\uFFFD\uFFFD"},
        {"erros de campos de 1 MB", 422, R"({"errors":{"a":[")" + enorme + R"("],"b":["x"]}})",
         std::string(300, 'a') + "…"},
        {"erros de campos juntos", 422, R"({"errors":{"a":["um"],"b":["dois\r\ntrês"]}})", "um dois  três"},
        {"texto de 1 MB onde vai um número", 200, R"({"data":{"id":")" + enorme + R"(","nome":"x","links":0}})",
         "erro 200 do servidor: resposta inesperada: invalid type: string, expected u64"},
        {"texto com controles onde vai um registro", 200, R"({"data":"x\u0000\u202e<b>"})",
         "erro 200 do servidor: resposta inesperada: invalid type: string, expected struct Pasta"},
        {"número negativo", 200, R"({"data":{"id":-5,"nome":"x"}})",
         "erro 200 do servidor: resposta inesperada: invalid value: integer, expected u64"},
        {"fração", 200, R"({"data":{"id":1.5,"nome":"x"}})",
         "erro 200 do servidor: resposta inesperada: invalid type: floating point, expected u64"},
        {"nome que é número", 200, R"({"data":{"id":1,"nome":12345}})",
         "erro 200 do servidor: resposta inesperada: invalid type: integer, expected a string"},
        {"membro faltando", 200, R"({"data":{"id":1}})",
         "erro 200 do servidor: resposta inesperada: missing field `nome`"},
    };
    for (const auto& caso : casos) {
        // Labels every failure inside this iteration with the case name.
        SCOPED_TRACE(caso.nome);
        responder(caso.status, caso.corpo);
        auto lido = cliente.criar_pasta("x");
        ASSERT_FALSE(lido);
        EXPECT_EQ(texto_erro(lido.error()), caso.texto);
    }
}

TEST_F(ApiPipeline, MetaIlegivelViraZeros) {
    // Meta is all or nothing. A negative total zeroes every field, even the valid "paginas":3, and
    // so do a null meta, a string meta or none at all. Only the full object is read, in the order
    // total, pagina, paginas, limite, usado, cota.
    const std::pair<std::string, Meta> casos[] = {
        {R"({"data":[],"meta":{"total":-1,"paginas":3}})", Meta{}},
        {R"({"data":[],"meta":null})", Meta{}},
        {R"({"data":[],"meta":"x"})", Meta{}},
        {R"({"data":[]})", Meta{}},
        {R"({"data":[],"meta":{"total":7,"pagina":1,"paginas":3,"limite":100,"usado":5,"cota":9}})",
         Meta{7, 1, 3, 100, 5, 9}},
    };
    for (const auto& [corpo, meta] : casos) {
        responder(200, corpo);
        auto lido = cliente.listar_pastas();
        ASSERT_TRUE(lido) << corpo;
        EXPECT_TRUE(lido->dados.empty());
        EXPECT_EQ(lido->meta, meta) << corpo;
    }
}

TEST_F(ApiPipeline, UtfInvalidoViraSubstituto) {
    // The literal is split after "\xFF" because a hex escape would otherwise also swallow the
    // following "b". The lone 0xFF byte and the cut sequence E2 82 each become one U+FFFD, and the
    // record is still accepted.
    responder(200, "{\"data\":{\"id\":4,\"nome\":\"a\xFF" "b\xE2\x82\",\"links\":0}}");
    auto lido = cliente.criar_pasta("x");
    ASSERT_TRUE(lido) << texto_erro(lido.error());
    EXPECT_EQ(lido->nome, "a\uFFFDb\uFFFD");
}

TEST_F(ApiPipeline, StatusDeErroPeloCorpo) {
    struct Caso {
        int status;
        std::string corpo;
        std::string tipo;
        std::string texto;
    };
    // Reading the table: 401 always gives the fixed key text, whatever the body says. 403 shows
    // the message, and 422 prefers the first field error over "message". 404 with no readable
    // JSON, including JSON followed by trailing text, gives "erro sem mensagem". The statuses 500,
    // 400 and 302 are prefixed with "erro N do servidor: ".
    const Caso casos[] = {
        {401, R"({"message":"expirada"})", "application/json",
         "chave inválida, vencida ou revogada: crie uma nova em Perfil → Chaves de API"},
        {403, R"({"message":"Sua chave não pode excluir.","permissao_necessaria":"favoritos:excluir"})",
         "application/json", "Sua chave não pode excluir."},
        {404, "<html><body>Not Found</body></html>", "text/html", "erro sem mensagem"},
        {422, R"({"message":"x","errors":{"nome":["O nome é obrigatório."]}})", "application/json",
         "O nome é obrigatório."},
        {500, "", "text/plain", "erro 500 do servidor: erro sem mensagem"},
        {400, R"({"message":"ruim"})", "application/json", "erro 400 do servidor: ruim"},
        {302, "", "text/plain", "erro 302 do servidor: erro sem mensagem"},
        {404, R"({"message":"x"} lixo)", "application/json", "erro sem mensagem"},
    };
    for (const auto& caso : casos) {
        responder(caso.status, caso.corpo, caso.tipo);
        auto lido = cliente.listar_pastas();
        ASSERT_FALSE(lido) << caso.status;
        EXPECT_EQ(texto_erro(lido.error()), caso.texto) << caso.status;
    }
    // A 403 naming permissao_necessaria is typed as SemPermissao, carrying both the message and
    // the permission.
    responder(403, R"({"message":"m","permissao_necessaria":"favoritos:excluir"})");
    auto sem_permissao = cliente.listar_pastas();
    ASSERT_FALSE(sem_permissao);
    EXPECT_EQ(sem_permissao.error(),
              (ErroApi{erro_api::SemPermissao{"m", std::optional<std::string>("favoritos:excluir")}}));
}

TEST_F(ApiPipeline, RetryAfterDoCabecalho) {
    // Retry-After is read only as whole seconds, and a leading "+" is allowed. Fractions,
    // negatives, an HTTP date, a value past the 64-bit range, or no header at all give 60.
    const std::pair<std::optional<std::string>, std::uint64_t> casos[] = {
        {"+30", 30},
        {"120", 120},
        {"30.5", 60},
        {"-1", 60},
        {"Wed, 21 Oct 2015 07:28:00 GMT", 60},
        {"18446744073709551616", 60},
        {std::nullopt, 60},
    };
    for (const auto& [valor, segundos] : casos) {
        Falha falha;
        falha.status = 429;
        falha.retry_after = valor;
        duplo.injetar_falha(falha);
        auto lido = cliente.listar_pastas();
        ASSERT_FALSE(lido);
        EXPECT_EQ(lido.error(), ErroApi{erro_api::MuitasChamadas{segundos}}) << valor.value_or("(nenhum)");
    }
}

TEST_F(ApiPipeline, LimiteDeTempoCobreOCorpo) {
    // Headers at once, the body dribbled for longer than the client waits.
    ClienteApi rapido = novo_cliente(CHAVE, 500ms);
    // The 500 ms limit must cut the dribbled body on the success path and on the 401 path alike.
    for (int status : {200, 401}) {
        Falha falha;
        falha.status = status;
        falha.corpo = R"({"data":[],"message":"devagar"})";
        falha.lento = 3s;
        duplo.injetar_falha(falha);
        const auto inicio = std::chrono::steady_clock::now();
        auto lido = rapido.listar_pastas();
        const auto passado = std::chrono::steady_clock::now() - inicio;
        ASSERT_FALSE(lido) << status;
        EXPECT_TRUE(lido.error().eh<erro_api::Rede>()) << status << ": " << texto_erro(lido.error());
        // The elapsed time must sit near the 500 ms limit, at least 450 ms and well under the 3 s
        // dribble. This shows the limit covers reading the body, not only the headers.
        EXPECT_LT(passado, 2500ms) << status;
        EXPECT_GE(passado, 450ms) << status;
    }
}

// A task told to stop (the program quitting) gives up the request it has in flight, however late
// the service would answer, and sends nothing after it.
TEST_F(ApiPipeline, TarefaParadaDesisteDosPedidos) {
    // A 60 s limit and a 30 s delay mean that only stopping the task can end the first request
    // within the checked time.
    ClienteApi paciente = novo_cliente(CHAVE, 60s);
    Falha falha;
    falha.prefixo = "/api/v1/pastas";
    falha.metodo = "GET";
    falha.status = 0;
    falha.lento = 30s;
    duplo.injetar_falha(falha);
    // Both results stay empty until the task body assigns them; the check at 467 shows that both
    // calls returned.
    std::optional<ResultadoApi<ComMeta<std::vector<Pasta>>>> em_curso;
    std::optional<ResultadoApi<Pasta>> depois;
    app::Tarefas tarefas;
    ASSERT_TRUE(tarefas.lancar([&](std::stop_token) {
        em_curso = paciente.listar_pastas();
        depois = paciente.criar_pasta("Depois");
    }));
    // Waits up to 500 × 10 ms = 5 s for the first request to reach the service before stopping.
    for (int i = 0; i < 500 && duplo.requisicoes().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(alvos(), std::vector<std::string>{"/api/v1/pastas"});

    const auto inicio = std::chrono::steady_clock::now();
    // parar must return within 1.5 s although the service would answer only after 30 s.
    tarefas.parar();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 1500ms);
    ASSERT_TRUE(em_curso && depois);
    ASSERT_FALSE(*em_curso);
    EXPECT_TRUE(em_curso->error().eh<erro_api::Rede>()) << texto_erro(em_curso->error());
    ASSERT_FALSE(*depois);
    EXPECT_TRUE(depois->error().eh<erro_api::Rede>()) << texto_erro(depois->error());
    // Only the first target was ever sent, so criar_pasta after the stop failed locally without a
    // request.
    EXPECT_EQ(alvos(), std::vector<std::string>{"/api/v1/pastas"});
}

TEST_F(ApiPipeline, CredencialComControleNaoSai) {
    // Each token holds CR, LF, NUL, DEL or the two-byte UTF-8 NEL. The NUL case needs the explicit
    // length 3, or the string would end at the NUL.
    for (const std::string& token : {std::string(CHAVE) + "\nX-Extra: 1", std::string("a\rb"), std::string("a\0b", 3),
                                    std::string("a\x7F"), std::string("a\xC2\x85")}) {
        duplo.limpar_requisicoes();
        auto lido = novo_cliente(token).obter_eu();
        ASSERT_FALSE(lido);
        EXPECT_TRUE(lido.error().eh<erro_api::Rede>());
        // The first token embeds CHAVE, so this shows the error text does not echo the refused
        // credential.
        EXPECT_EQ(texto_erro(lido.error()).find(CHAVE), std::string::npos);
        EXPECT_TRUE(duplo.requisicoes().empty());
    }
}

TEST_F(ApiPipeline, CaminhoBrutoNaoSaiDaBase) {
    // Refused before sending: an empty path or one without a leading slash, "." or ".." segments
    // whether literal or percent-escaped in any case, backslashes raw or as %5c, an escaped slash,
    // "?" or "#", whitespace including NBSP, and "%" not followed by two hex digits.
    const std::string recusados[] = {
        "",           "eu",          "/../eu",          "/pastas/../../eu", "/%2e%2e/eu", "/%2E%2e/x",
        "/.%2e/x",    "/%2e/x",      "/./eu",           "/pastas/.",        "/a\\b",      "/a%5cb",
        "/a%2Fb",     "/eu?x=1",     "/eu#x",           "/a b",             "/a\tb",      "/a\nb",
        "/a\xC2\xA0", "/%",          "/%2",             "/%zz",             "/.."};
    for (const auto& rota : recusados) {
        duplo.limpar_requisicoes();
        auto lido = cliente.requisicao_bruta(Metodo::GET, rota, {}, std::nullopt);
        ASSERT_FALSE(lido) << rota;
        EXPECT_EQ(lido.error(), ErroApi{erro_api::Rede{"caminho de requisição recusado"}}) << rota;
        EXPECT_TRUE(duplo.requisicoes().empty()) << rota;
    }
    // Dots inside a segment are plain characters.
    (void)cliente.requisicao_bruta(Metodo::GET, "/pacotes/ana.links", {}, std::nullopt);
    EXPECT_EQ(ultima().caminho, "/api/v1/pacotes/ana.links");
}

TEST_F(ApiPipeline, RequisicaoBrutaComCorpo) {
    const auto id = duplo.adicionar_pasta("Antiga");
    Json corpo = Json::object();
    corpo["nome"] = "Nova \"pasta\"";
    // The raw call serializes the JSON body itself, escaping the inner quotes as shown by the
    // expected body at 514.
    auto lido = cliente.requisicao_bruta(Metodo::PATCH, "/pastas/" + std::to_string(id), {}, corpo);
    ASSERT_TRUE(lido) << texto_erro(lido.error());
    EXPECT_EQ(lido->dados.value("nome", ""), "Nova \"pasta\"");
    const auto recebida = ultima();
    EXPECT_EQ(recebida.metodo, "PATCH");
    EXPECT_EQ(recebida.corpo, R"({"nome":"Nova \"pasta\""})");
    EXPECT_EQ(recebida.cabecalho("Content-Type"), "application/json");
}

TEST_F(ApiPipeline, ErroDeRedeNaoMostraEndereco) {
    // A port that nothing listens on: bind one and let it go.
    std::string origem;
    {
        // The service is destroyed at the closing brace, so its port is left with nothing
        // listening.
        DuploServico outro;
        origem = outro.origem();
    }
    auto lido = criar_cliente_api(CHAVE, origem).obter_eu();
    ASSERT_FALSE(lido);
    ASSERT_TRUE(lido.error().eh<erro_api::Rede>());
    const std::string texto = texto_erro(lido.error());
    EXPECT_TRUE(texto.starts_with("sem conexão com o Korvane: ")) << texto;
    EXPECT_EQ(texto.find("127.0.0.1"), std::string::npos) << texto;
    // The text must name neither the loopback address nor the port number taken from the origin
    // after its last ":".
    EXPECT_EQ(texto.find(origem.substr(origem.rfind(':') + 1)), std::string::npos) << texto;
}

TEST_F(ApiPipeline, OrigemHttpNuncaPassaPorProxy) {
    // A proxy named by the environment would receive the credential in clear text.
    const char* nomes[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    // The last argument 1 makes setenv overwrite any value already set.
    for (const char* nome : nomes) ::setenv(nome, "http://127.0.0.1:9", 1);
    auto lido = cliente.obter_eu();
    auto descricao = cliente.obter_openapi();
    // The variables are removed right after the two calls, before the checks, so later tests run
    // without them.
    for (const char* nome : nomes) ::unsetenv(nome);
    EXPECT_TRUE(lido) << texto_erro(lido.error());
    EXPECT_TRUE(descricao) << texto_erro(descricao.error());
}

// ---- token refresh ----------------------------------------------------------------------

TEST_F(ApiPipeline, ChaveRecusadaSemRenovacaoNaoRepete) {
    // Without a refresh callback a rejected key gives ChaveInvalida after a single request.
    auto lido = novo_cliente("chave-desconhecida").obter_eu();
    ASSERT_FALSE(lido);
    EXPECT_TRUE(lido.error().eh<erro_api::ChaveInvalida>());
    EXPECT_EQ(duplo.requisicoes().size(), 1u);
}

TEST_F(ApiPipeline, RenovaUmaVezERepete) {
    duplo.adicionar_chave("token-novo");
    std::atomic<int> chamadas = 0;
    ClienteApi sessao = com_renovacao(novo_cliente("token-velho"), [&]() -> std::optional<std::string> {
        ++chamadas;
        return "token-novo";
    });
    // The copy is taken before any refresh; the check at 577 shows it still picks up the new
    // token.
    ClienteApi copia = sessao;
    EXPECT_TRUE(sessao.tem_renovacao());

    auto eu = sessao.obter_eu();
    ASSERT_TRUE(eu) << texto_erro(eu.error());
    EXPECT_EQ(chamadas, 1);
    auto pedidos = duplo.requisicoes();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].cabecalho("Authorization"), "Bearer token-velho");
    EXPECT_EQ(pedidos[1].cabecalho("Authorization"), "Bearer token-novo");
    // The repeat goes to the same target, sent once with the old token and once with the new one.
    EXPECT_EQ(pedidos[0].alvo, pedidos[1].alvo);

    // Every copy now sends the new token at once.
    duplo.limpar_requisicoes();
    ASSERT_TRUE(copia.listar_pastas());
    // The copy's request succeeds without calling the refresh again, so the token is shared by all
    // copies of a session.
    EXPECT_EQ(chamadas, 1);
    EXPECT_EQ(ultima().cabecalho("Authorization"), "Bearer token-novo");
}

TEST_F(ApiPipeline, RepeteOCorpoIgual) {
    duplo.adicionar_chave("token-novo");
    ClienteApi sessao =
        com_renovacao(novo_cliente("token-velho"), []() -> std::optional<std::string> { return "token-novo"; });
    ASSERT_TRUE(sessao.criar_pasta("Repetida"));
    auto pedidos = duplo.requisicoes();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].corpo, R"({"nome":"Repetida"})");
    // The repeated request carries the same body as the first.
    EXPECT_EQ(pedidos[1].corpo, pedidos[0].corpo);
}

TEST_F(ApiPipeline, RenovacaoQueFalha) {
    std::atomic<int> chamadas = 0;
    ClienteApi sessao = com_renovacao(novo_cliente("token-velho"), [&]() -> std::optional<std::string> {
        ++chamadas;
        // Returning nullopt means no new token, so the call ends in ChaveInvalida and nothing is
        // repeated.
        return std::nullopt;
    });
    for (int vez = 1; vez <= 2; ++vez) {
        auto lido = sessao.obter_eu();
        ASSERT_FALSE(lido);
        EXPECT_TRUE(lido.error().eh<erro_api::ChaveInvalida>());
        EXPECT_EQ(chamadas, vez);  // the next rejected request tries again
    }
    // The token stayed the old one: no repeat was sent.
    for (const auto& pedido : duplo.requisicoes()) EXPECT_EQ(pedido.cabecalho("Authorization"), "Bearer token-velho");
    EXPECT_EQ(duplo.requisicoes().size(), 2u);
}

TEST_F(ApiPipeline, TokenNovoComControleNaoEGuardado) {
    std::atomic<int> chamadas = 0;
    ClienteApi sessao = com_renovacao(novo_cliente("token-velho"), [&]() -> std::optional<std::string> {
        ++chamadas;
        // A token with CR LF is discarded like a failed refresh. The old token stays in use and no
        // repeat is sent, as the two recorded requests show.
        return "token\r\nX: y";
    });
    for (int vez = 1; vez <= 2; ++vez) {
        auto lido = sessao.obter_eu();
        ASSERT_FALSE(lido);
        EXPECT_TRUE(lido.error().eh<erro_api::ChaveInvalida>()) << texto_erro(lido.error());
        EXPECT_EQ(chamadas, vez);
    }
    const auto pedidos = duplo.requisicoes();
    ASSERT_EQ(pedidos.size(), 2u);
    for (const auto& pedido : pedidos) EXPECT_EQ(pedido.cabecalho("Authorization"), "Bearer token-velho");
}

TEST_F(ApiPipeline, RepeticaoRecusadaNaoRenovaDeNovo) {
    std::atomic<int> chamadas = 0;
    ClienteApi sessao = com_renovacao(novo_cliente("token-velho"), [&]() -> std::optional<std::string> {
        ++chamadas;
        // The service does not know this token, so the repeat is rejected too. That second
        // rejection calls no further refresh: one call, two requests.
        return "token-tambem-invalido";
    });
    auto lido = sessao.obter_eu();
    ASSERT_FALSE(lido);
    EXPECT_TRUE(lido.error().eh<erro_api::ChaveInvalida>());
    EXPECT_EQ(chamadas, 1);
    EXPECT_EQ(duplo.requisicoes().size(), 2u);
}

TEST_F(ApiPipeline, OutrosErrosNuncaRepetem) {
    std::atomic<int> chamadas = 0;
    // The fixture's working client is wrapped; only statuses other than 401 are injected below.
    ClienteApi sessao = com_renovacao(cliente, [&]() -> std::optional<std::string> {
        ++chamadas;
        return CHAVE;
    });
    for (int status : {403, 404, 422, 429, 500}) {
        duplo.limpar_requisicoes();
        responder(status, R"({"message":"não"})");
        auto lido = sessao.listar_pastas();
        ASSERT_FALSE(lido) << status;
        EXPECT_FALSE(lido.error().eh<erro_api::ChaveInvalida>()) << status;
        EXPECT_EQ(duplo.requisicoes().size(), 1u) << status;
    }
    // None of 403, 404, 422, 429 or 500 called the refresh or sent a second request.
    EXPECT_EQ(chamadas, 0);
}

TEST_F(ApiPipeline, RecusasSimultaneasRenovamUmaVez) {
    duplo.adicionar_chave("token-novo");
    std::atomic<int> chamadas = 0;
    ClienteApi sessao = com_renovacao(novo_cliente("token-velho"), [&]() -> std::optional<std::string> {
        ++chamadas;
        // The 100 ms sleep keeps the refresh running while the other threads' rejections arrive.
        std::this_thread::sleep_for(100ms);
        return "token-novo";
    });
    constexpr int TAREFAS = 4;
    std::vector<std::thread> tarefas;
    std::atomic<int> sucessos = 0;
    for (int i = 0; i < TAREFAS; ++i) {
        // Each thread takes its own copy of the session by value.
        tarefas.emplace_back([copia = sessao, &sucessos] {
            if (copia.listar_pastas()) ++sucessos;
        });
    }
    for (auto& tarefa : tarefas) tarefa.join();
    EXPECT_EQ(sucessos, TAREFAS);
    // Four threads rejected at about the same time share one refresh, and all of them then
    // succeed.
    EXPECT_EQ(chamadas, 1);
}

TEST_F(ApiPipeline, RenovacaoQueLancaViraChaveInvalida) {
    ClienteApi sessao = com_renovacao(novo_cliente("token-velho"), []() -> std::optional<std::string> {
        // An exception thrown by the callback does not reach the caller; the call ends in
        // ChaveInvalida.
        throw std::runtime_error("falhou");
    });
    auto lido = sessao.obter_eu();
    ASSERT_FALSE(lido);
    EXPECT_TRUE(lido.error().eh<erro_api::ChaveInvalida>());
}

TEST_F(ApiPipeline, RenovacaoSemRedeDizQueFaltouRede) {
    // A refresh that cannot reach the service is not a revoked key: the caller gets the network
    // error, and the next rejected request tries the refresh again.
    std::atomic<int> chamadas = 0;
    ClienteApi sessao = com_renovacao(novo_cliente("token-velho"), [&]() -> Renovacao {
        ++chamadas;
        return ErroApi{erro_api::Rede{"Couldn't connect to server"}};
    });
    for (int vez = 1; vez <= 2; ++vez) {
        auto lido = sessao.obter_eu();
        ASSERT_FALSE(lido);
        // The refresh's Rede error reaches the caller unchanged, not as ChaveInvalida.
        EXPECT_EQ(lido.error(), ErroApi{erro_api::Rede{"Couldn't connect to server"}});
        EXPECT_EQ(chamadas, vez);
    }
}

}  // namespace
}  // namespace korvane

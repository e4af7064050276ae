// The browser sign-in through the command layer, against the service double, with the test
// playing the browser: it follows the authorization address through the double's page to the
// program's loopback listener. Also the session client's refresh (once for many rejections,
// tied to its connection, seen through by a quit) and the start-up restore of a stored site
// session.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <korvane/app/camada/aplicacao.hpp>
#include <korvane/app/cofre_memoria.hpp>
#include <korvane/app/camada/contexto.hpp>
#include <korvane/app/camada/credenciais.hpp>
#include <korvane/app/comandos/entrada.hpp>
#include <korvane/entrada/retorno.hpp>
#include <korvane/http/parada.hpp>

#include "duplo_servico.hpp"
#include "portas_memoria.hpp"

namespace {

using namespace std::chrono_literals;
using korvane::Json;
using korvane::Sessao;
using korvane::app::CofreMemoria;
using korvane::app::Resultado;
using korvane::teste::DuploServico;
using korvane::teste::AreaTeste;
using korvane::teste::CaminhosTeste;
using korvane::teste::EventosTeste;
using korvane::teste::Falha;
using korvane::teste::JanelaTeste;
using korvane::teste::LacoTeste;
namespace app = korvane::app;

// The text is copied into a std::string so it can stand in the failure cases' table beside literal
// error texts and be compared with r.error() by EXPECT_EQ.
const std::string API_RECUSA(app::TEXTO_API_RECUSA_SESSAO);

// The user's browser: records each address and runs `acao` on it in a thread of its own.
class Navegador final : public app::Abridor {
public:
    // Joins every tab thread before the browser's members go. Mesa declares the browser after the
    // service double, so it is destroyed first and no `acao` that calls Mesa::seguir outlives the
    // double it talks to.
    ~Navegador() override { fechar_abas(); }
    // Waits for what the browser is still doing.
    void fechar_abas() {
        // Only joinable threads are joined, so a test may call this and the destructor may call it
        // again. The second call finds every thread already joined and does nothing.
        for (auto& t : abas)
            if (t.joinable()) t.join();
    }
    // Runs under `m`. A configured `falha` is returned before anything is recorded, so a failing
    // browser leaves `enderecos` empty and starts no thread. Otherwise the address is kept as a
    // std::string, because the view may not outlive the call. If `acao` is set it runs in a new
    // thread on its own copy of the address. Waiters in `esperar` are then woken.
    std::expected<void, std::string> abrir_endereco(std::string_view endereco) override {
        std::lock_guard t(m);
        if (falha) return std::unexpected(*falha);
        enderecos.emplace_back(endereco);
        if (acao) abas.emplace_back(acao, std::string(endereco));
        aberto.notify_all();
        return {};
    }
    // Opening a file always succeeds and records nothing; no test here needs it.
    std::expected<void, std::string> abrir_arquivo(const std::filesystem::path&) override { return {}; }
    // Waits for the n-th address.
    std::string esperar(std::size_t n = 1) {
        // The wait is capped at 10 s so a sign-in that never opens the browser fails the test
        // instead of hanging it. `n` counts from 1. On timeout the result is an empty string,
        // which callers such as CancelarEUmaEntradaPorVez assert against.
        std::unique_lock t(m);
        aberto.wait_for(t, 10s, [&] { return enderecos.size() >= n; });
        return enderecos.size() >= n ? enderecos[n - 1] : std::string();
    }

    // Left empty, addresses are only recorded and nobody follows the link. The cancel and timeout
    // tests rely on this to keep the listener waiting.
    std::function<void(std::string)> acao;
    // When set, `abrir_endereco` returns this text as its error. The last failure case expects it
    // verbatim as the command's error.
    std::optional<std::string> falha;
    // `m` guards `enderecos` and `abas`. `aberto` is notified once per recorded address.
    std::mutex m;
    std::condition_variable aberto;
    std::vector<std::string> enderecos;
    std::vector<std::thread> abas;
};

std::string consulta_de(const std::string& endereco) {
    const auto p = endereco.find('?');
    return p == std::string::npos ? std::string() : endereco.substr(p + 1);
}

std::string parametro(const std::string& endereco, std::string_view nome) {
    // "<ausente>" marks a missing parameter, so an equality check fails with a readable value
    // rather than matching an empty one.
    return korvane::parametro_consulta(consulta_de(endereco), nome).value_or("<ausente>");
}

// The listener's port, read from the redirect address of an authorization address.
int porta_retorno(const std::string& endereco) {
    const std::string r = parametro(endereco, "redirect_uri");
    return std::stoi(r.substr(std::string("http://127.0.0.1:").size()));
}

// One request to the listener, as the browser would make it; the page's text.
std::string no_retorno(int porta, const std::string& alvo) {
    // A new client is made for each call, and the 5 s read timeout bounds a listener that accepts
    // but never answers. "sem resposta" means no HTTP response at all. Tests use it to show the
    // listener's port is closed. Otherwise the result is the status and body, e.g. "404 Nada
    // aqui.".
    httplib::Client c("127.0.0.1", porta);
    c.set_read_timeout(5s);
    auto r = c.Get(alvo);
    return r ? std::to_string(r->status) + " " + r->body : std::string("sem resposta");
}

struct Mesa {
    // The store starts with a key the double accepts. Success tests can then check that a sign-in
    // removes that entry, and failure tests can check that it survives untouched.
    Mesa() {
        duplo.adicionar_chave("kvn_velha");
        cofre.definir("chave-api", "kvn_velha");
    }

    // The browser goes through the authorization page of the double and back to the program.
    std::string seguir(const std::string& endereco) {
        httplib::Client c(duplo.origem());
        auto pagina = c.Get(endereco.substr(duplo.origem().size()));
        if (!pagina || pagina->status != 302) return "a página de autorização falhou";
        const std::string destino = pagina->get_header_value("Location");
        const std::string inicio = "http://127.0.0.1:" + std::to_string(porta_retorno(endereco));
        return no_retorno(porta_retorno(endereco), destino.substr(inicio.size()));
    }

    Resultado chamar(std::string comando) {
        // The promise is shared because the callback may run after this function has returned on
        // timeout. The callback then sets a promise that is still alive, and the reply is dropped.
        auto promessa = std::make_shared<std::promise<Resultado>>();
        auto futuro = promessa->get_future();
        app->despachar_comando({std::move(comando)}, [promessa](Resultado r) { promessa->set_value(std::move(r)); });
        // A 30 s cap turns a command that never answers into a failed expectation instead of a
        // hung test.
        if (futuro.wait_for(30s) != std::future_status::ready) return std::unexpected(std::string("<sem resposta>"));
        return futuro.get();
    }
    std::future<Resultado> chamar_depois(std::string comando) {
        // Runs the command on another thread, so the test can act while it waits: cancel it, pump
        // the loop, or stop the program. `this` is captured, so the Mesa must outlive the future.
        // A std::async future blocks in its destructor until the call ends.
        return std::async(std::launch::async, [this, comando] { return chamar(comando); });
    }

    bool conectado() {
        // False both when the command fails and when the reply lacks "conectado".
        auto r = chamar("estado_app");
        return r && Json::parse(*r).value("conectado", false);
    }

    // Matches the request's path only, so query strings do not split one endpoint into several.
    std::vector<korvane::teste::RequisicaoRecebida> pedidos(std::string_view caminho) {
        std::vector<korvane::teste::RequisicaoRecebida> lista;
        for (auto& r : duplo.requisicoes())
            if (r.caminho == caminho) lista.push_back(r);
        return lista;
    }

    DuploServico duplo;
    EventosTeste eventos;
    JanelaTeste janela;
    AreaTeste area;
    Navegador navegador;
    CofreMemoria cofre;
    CaminhosTeste caminhos;
    LacoTeste laco;
    // The ports refer to the members above by reference, so they must be declared after them.
    // `app` is declared last and is therefore destroyed first, before any port it uses.
    app::Portas portas{eventos, janela, area, navegador, cofre, caminhos, laco};
    std::unique_ptr<app::Aplicacao> app = std::make_unique<app::Aplicacao>(portas, duplo.origem());
};

// The exact text the store holds for a session. Tests compare stored entries with it character for
// character.
std::string sessao_guardada(const std::string& cliente, const std::string& renovacao) {
    return korvane::escrever_sessao(Sessao{cliente, renovacao});
}

// ---- the sign-in ------------------------------------------------------------------------

TEST(AppEntrada, AprovadoConectaEGuardaASessao) {
    Mesa m;
    std::string pagina;
    // The browser follows the link as soon as it opens. `pagina` is written on the browser's
    // thread and read only after `fechar_abas` has joined it.
    m.navegador.acao = [&](std::string e) { pagina = m.seguir(e); };
    auto r = m.chamar("entrar_site");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(Json::parse(*r).value("conectado", false));
    // Background tasks and the browser thread are both drained before their effects are read: the
    // window count, the page text and the store.
    m.app->aguardar_tarefas();
    m.navegador.fechar_abas();
    EXPECT_EQ(pagina.substr(0, 4), "200 ");
    EXPECT_NE(pagina.find("Pronto! Pode fechar esta aba e voltar ao Korvane."), std::string::npos);
    EXPECT_EQ(m.janela.mostradas, 1);

    // Exactly one registration, with this JSON body. Its redirect address has no port, while the
    // authorization address below carries the listener's port.
    const auto registro = m.pedidos("/oauth/register");
    ASSERT_EQ(registro.size(), 1u);
    EXPECT_EQ(registro[0].corpo,
              R"({"client_name":"Korvane Desktop","redirect_uris":["http://127.0.0.1/callback"],)"
              R"("grant_types":["authorization_code","refresh_token"],"response_types":["code"],)"
              R"("token_endpoint_auth_method":"none"})");
    EXPECT_EQ(registro[0].cabecalho("Content-Type"), "application/json");

    // The one authorization request is the one the test made while following the link.
    ASSERT_EQ(m.pedidos("/oauth/authorize").size(), 1u);
    const std::string endereco = m.navegador.esperar();
    EXPECT_TRUE(endereco.starts_with(m.duplo.origem() + "/oauth/authorize?"));
    // The first 50 characters pin the parameter order, not only the parameters' presence.
    EXPECT_EQ(consulta_de(endereco).substr(0, 50), "response_type=code&client_id=cliente-1&redirect_ur");
    EXPECT_EQ(parametro(endereco, "redirect_uri"), "http://127.0.0.1:" + std::to_string(porta_retorno(endereco)) + "/callback");
    EXPECT_EQ(parametro(endereco, "scope"),
              "favoritos:ler favoritos:escrever favoritos:excluir pacotes:ler pacotes:escrever notas:ler "
              "notas:escrever notas:excluir");
    // With the S256 method, the challenge is the unpadded base64url form of a 32-byte SHA-256
    // digest, which always has 43 characters.
    EXPECT_EQ(parametro(endereco, "state").size(), 32u);
    EXPECT_EQ(parametro(endereco, "code_challenge").size(), 43u);
    EXPECT_EQ(parametro(endereco, "code_challenge_method"), "S256");

    // The exchange is form-encoded, with the redirect address percent-encoded. "codigo-" is the
    // start of the code the double put into its redirect.
    const auto troca = m.pedidos("/oauth/token");
    ASSERT_EQ(troca.size(), 1u);
    EXPECT_TRUE(troca[0].corpo.starts_with("grant_type=authorization_code&client_id=cliente-1&redirect_uri=http%3A%2F%2F127.0.0.1%3A"));
    EXPECT_NE(troca[0].corpo.find("%2Fcallback&code=codigo-"), std::string::npos);
    EXPECT_NE(troca[0].corpo.find("&code_verifier="), std::string::npos);
    // The registration asks for token_endpoint_auth_method "none", so no OAuth request may carry
    // an Authorization header. The client proves itself with the code verifier alone.
    for (const auto& p : m.duplo.requisicoes())
        if (p.caminho.starts_with("/oauth/")) {
            EXPECT_FALSE(p.cabecalho("Authorization")) << p.caminho;
        }

    // The key's entry is gone; the session holds the refresh token the service still accepts.
    const auto guardado = m.cofre.entradas();
    // Exactly one entry remains. The key entry is gone, and the session names the one refresh
    // token the double still accepts, which is the token issued by the exchange.
    ASSERT_EQ(guardado.size(), 1u);
    const auto validas = m.duplo.renovacoes_validas();
    ASSERT_EQ(validas.size(), 1u);
    EXPECT_EQ(guardado.at("sessao-site"), sessao_guardada("cliente-1", validas[0]));
}

// The test plays the main loop: what the command posts waits until the test runs it.
TEST(AppEntrada, JanelaNaTelaAntesDaResposta) {
    Mesa m;
    // With `adiar`, work the program posts to the main loop waits in the test's loop double until
    // `rodar_pendentes` runs it.
    m.laco.adiar = true;
    m.navegador.acao = [&m](std::string e) { m.seguir(e); };
    auto resposta = std::make_shared<std::promise<std::pair<Resultado, int>>>();
    auto futuro = resposta->get_future();
    // The callback records the show count at the moment the answer arrives, not afterwards. A
    // count of 1 therefore proves the window was shown before the reply.
    ASSERT_TRUE(m.app->despachar_comando({"entrar_site"}, [&m, resposta](Resultado r) {
        resposta->set_value({std::move(r), m.janela.mostradas.load()});
    }));
    const auto prazo = std::chrono::steady_clock::now() + 30s;
    // The loop is pumped every 10 ms until the answer comes or 30 s pass. Without pumping, neither
    // the browser open nor the show would ever run.
    while (futuro.wait_for(10ms) != std::future_status::ready && std::chrono::steady_clock::now() < prazo)
        m.laco.rodar_pendentes();
    ASSERT_EQ(futuro.wait_for(0s), std::future_status::ready);
    auto [r, mostradas_na_resposta] = futuro.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(Json::parse(*r).value("conectado", false));
    EXPECT_EQ(mostradas_na_resposta, 1);
}

// A show that never runs does not hold the answer when the program stops or the loop lets the
// work go.
TEST(AppEntrada, MostrarQueNaoRodaNaoPrendeAResposta) {
    // Each way of ending must release the waiting sign-in. The sign-in still succeeds, and the
    // window count stays 0 because the show never ran.
    const struct {
        const char* nome;
        std::function<void(Mesa&)> encerrar;
    } casos[] = {
        {"o programa para", [](Mesa& m) { m.app.reset(); }},
        {"o laço larga o trabalho", [](Mesa& m) { m.laco.largar_pendentes(); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Mesa m;
        m.laco.adiar = true;
        m.navegador.acao = [&m](std::string e) { m.seguir(e); };
        auto entrada = m.chamar_depois("entrar_site");
        // The first posted item is the browser open. Running it lets the browser follow the link
        // and the listener receive the code.
        ASSERT_TRUE(m.laco.esperar_pendente(10s));  // the browser
        ASSERT_EQ(m.laco.rodar_pendentes(), 1u);
        ASSERT_TRUE(m.laco.esperar_pendente(10s));  // the show, left waiting
        // 50 ms without an answer shows the command is held by the pending show.
        EXPECT_EQ(entrada.wait_for(50ms), std::future_status::timeout);
        c.encerrar(m);
        ASSERT_EQ(entrada.wait_for(10s), std::future_status::ready);
        auto r = entrada.get();
        EXPECT_TRUE(r) << r.error();
        EXPECT_EQ(m.janela.mostradas, 0);
    }
}

// The stored session's client is already known to the double, so no registration is made and the
// sign-in reuses it.
TEST(AppEntrada, SessaoGuardadaReusaOCliente) {
    Mesa m;
    m.cofre.definir("sessao-site", sessao_guardada("cliente-antigo", "segredo-antigo"));
    m.duplo.adicionar_cliente_oauth("cliente-antigo");
    m.navegador.acao = [&](std::string e) { m.seguir(e); };
    auto r = m.chamar("entrar_site");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(m.pedidos("/oauth/register").empty());
    // Unsigned sums wrap. The sum equals 2 * npos only when both finds return npos, so the old
    // refresh token appears in no request target or body.
    for (const auto& p : m.duplo.requisicoes()) EXPECT_EQ(p.alvo.find("segredo-antigo") + p.corpo.find("segredo-antigo"), 2 * std::string::npos);
    // After success the stored session still names the old client, not a newly registered one.
    EXPECT_TRUE(m.cofre.entradas().at("sessao-site").starts_with(R"({"client_id":"cliente-antigo",)"));
}

TEST(AppEntrada, FalhasNaoMudamNada) {
    // In each case one step fails: the user refuses, the registration is refused, the registration
    // answer is read as lacking a client id (1.5 is not accepted, and a 400 fails even with an
    // id), the token exchange is refused or lacks a refresh token, the API refuses the new token,
    // or no browser opens. The error text is expected exactly.
    const struct {
        const char* nome;
        std::function<void(Mesa&)> preparar;
        std::string erro;
    } casos[] = {
        {"recusa no site", [](Mesa& m) { m.duplo.definir_aprovacao(false); },
         "Você não autorizou o Korvane Desktop no site."},
        {"registro recusado",
         [](Mesa& m) { m.duplo.injetar_falha(Falha{"/oauth/register", "", 400, R"({"error_description":"Registro fechado."})"}); },
         "Registro fechado."},
        {"registro sem identificador",
         [](Mesa& m) { m.duplo.injetar_falha(Falha{"/oauth/register", "", 201, R"({"client_id":1.5})"}); },
         "O site recusou o registro do app."},
        {"registro com identificador mas status 400",
         [](Mesa& m) { m.duplo.injetar_falha(Falha{"/oauth/register", "", 400, R"({"client_id":"x"})"}); },
         "O site recusou o registro do app."},
        {"troca recusada",
         [](Mesa& m) { m.duplo.injetar_falha(Falha{"/oauth/token", "", 400, R"({"error":"invalid_grant"})"}); },
         "invalid_grant"},
        {"troca sem refresh_token",
         [](Mesa& m) { m.duplo.injetar_falha(Falha{"/oauth/token", "", 200, R"({"access_token":"kvn_velha"})"}); },
         "O site não liberou o acesso. Entre de novo."},
        {"API recusa o token", [](Mesa& m) { m.duplo.injetar_falha(Falha{"/api/v1/eu", "", 401}); }, API_RECUSA},
        {"navegador não abre", [](Mesa& m) { m.navegador.falha = "Nenhum navegador configurado."; },
         "Nenhum navegador configurado."},
    };
    // Every failure leaves the state as it was: only the key entry is stored, the app is not
    // connected, the `entrando` flag is clear so a new sign-in may start, and the window was never
    // shown.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Mesa m;
        m.navegador.acao = [&m](std::string e) { m.seguir(e); };
        c.preparar(m);
        auto r = m.chamar("entrar_site");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.erro);
        EXPECT_EQ(m.cofre.entradas(), (std::map<std::string, std::string>{{"chave-api", "kvn_velha"}}));
        EXPECT_FALSE(m.conectado());
        EXPECT_FALSE(m.app->estado().entrando.copiar());
        EXPECT_EQ(m.janela.mostradas, 0);
    }
}

TEST(AppEntrada, OutrosPedidosNaoEncerramAEspera) {
    Mesa m;
    std::vector<std::string> paginas;
    // The browser first sends three requests that must not end the wait, then follows the real
    // link. The listener answers each one and keeps waiting for a valid callback.
    m.navegador.acao = [&](std::string e) {
        // The port is read from the authorization address before any request, since every request
        // goes to that listener.
        const int porta = porta_retorno(e);
        paginas.push_back(no_retorno(porta, "/favicon.ico"));
        paginas.push_back(no_retorno(porta, "/callback?code=velho&state=de-outro-login"));
        paginas.push_back(no_retorno(porta, "/callback?state=" + parametro(e, "state")));
        paginas.push_back(m.seguir(e));
    };
    auto r = m.chamar("entrar_site");
    ASSERT_TRUE(r) << r.error();
    m.app->aguardar_tarefas();
    m.navegador.fechar_abas();
    ASSERT_EQ(paginas.size(), 4u);
    // A path other than the callback gets 404. A callback with another login's state gets 400. The
    // right state without a code also gets 400. Only the last request finishes the sign-in.
    EXPECT_TRUE(paginas[0].starts_with("404 ") && paginas[0].find("Nada aqui.") != std::string::npos);
    EXPECT_TRUE(paginas[1].starts_with("400 ") && paginas[1].find("Este link não é deste login.") != std::string::npos);
    EXPECT_TRUE(paginas[2].starts_with("400 ") && paginas[2].find("Faltou o código.") != std::string::npos);
    EXPECT_TRUE(paginas[3].starts_with("200 "));
}

TEST(AppEntrada, CancelarEUmaEntradaPorVez) {
    Mesa m;
    // No `acao` is set, so nobody follows the link and the first sign-in stays waiting at its
    // listener.
    auto primeira = m.chamar_depois("entrar_site");
    const std::string endereco = m.navegador.esperar();
    ASSERT_FALSE(endereco.empty());
    // A second sign-in is refused while the first waits. There is only one pending sign-in at a
    // time.
    auto segunda = m.chamar("entrar_site");
    ASSERT_FALSE(segunda);
    EXPECT_EQ(segunda.error(), "Já estou esperando o site. Termine no navegador ou cancele.");

    // Cancelling ends the waiting command with "Cancelado." and closes its listener, so a request
    // to the old port gets no response.
    ASSERT_TRUE(m.chamar("cancelar_entrada"));
    auto r = primeira.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Cancelado.");
    EXPECT_EQ(no_retorno(porta_retorno(endereco), "/callback"), "sem resposta");  // the port is closed

    // The flag is clear again: a new sign-in runs, with a new state and a new port.
    m.navegador.acao = [&](std::string e) { m.seguir(e); };
    auto nova = m.chamar("entrar_site");
    ASSERT_TRUE(nova) << nova.error();
    // The second address recorded belongs to the new sign-in. Its state differs from the cancelled
    // one's.
    const std::string segundo = m.navegador.esperar(2);
    EXPECT_NE(parametro(segundo, "state"), parametro(endereco, "state"));
}

TEST(AppEntrada, CancelarDuranteORegistroNaoSePerde) {
    Mesa m;
    // Only the registration's answer is slowed, by `lento`, so the cancel can arrive while that
    // answer is still on its way.
    Falha lenta{"/oauth/register", "", 0};
    lenta.lento = 1s;
    m.duplo.injetar_falha(lenta);
    auto entrada = m.chamar_depois("entrar_site");
    // Cancelled once the registration has reached the service, while its answer is on the way.
    for (auto limite = std::chrono::steady_clock::now() + 10s; m.pedidos("/oauth/register").empty();) {
        ASSERT_LT(std::chrono::steady_clock::now(), limite) << "the registration never reached the service";
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(m.chamar("cancelar_entrada"));
    auto r = entrada.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Cancelado.");
    // The browser was never opened: the cancel is seen as soon as the slow registration returns,
    // before the authorization address is built.
    EXPECT_TRUE(m.navegador.enderecos.empty());
}

TEST(AppEntrada, PrazoDaEspera) {
    Mesa m;
    // A 300 ms wait limit with nobody following the link. The sign-in times out quickly, and its
    // listener port is closed afterwards.
    m.app->definir_limites_entrada(300ms, 5s);
    auto r = m.chamar("entrar_site");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "O tempo para autorizar acabou. Tente de novo.");
    EXPECT_EQ(no_retorno(porta_retorno(m.navegador.esperar()), "/callback"), "sem resposta");
}

TEST(AppEntrada, ConectadaMasNaoGuardada) {
    Mesa m;
    // The store refuses only to write "sessao-site". The command's error is the store's text
    // behind a fixed prefix.
    m.cofre.falhar(CofreMemoria::Operacao::gravar, "sessao-site", app::Cofre::Falha::gravar, "cofre trancado");
    m.navegador.acao = [&](std::string e) { m.seguir(e); };
    auto r = m.chamar("entrar_site");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "não consegui guardar o acesso no cofre do sistema: cofre trancado");
    // Connected for this run, and the page is told to read the state again.
    EXPECT_TRUE(m.conectado());
    const auto eventos = m.eventos.nomes();
    EXPECT_NE(std::find(eventos.begin(), eventos.end(), "estado-mudou"), eventos.end());
    // The key entry is not removed when the session cannot be written in its place.
    EXPECT_EQ(m.cofre.entradas(), (std::map<std::string, std::string>{{"chave-api", "kvn_velha"}}));
}

// ---- the session client's refresh ------------------------------------------------------

struct MesaRenovacao : Mesa {
    MesaRenovacao() {
        duplo.adicionar_cliente_oauth("cliente-1");
        duplo.adicionar_renovacao("renovacao-0", "cliente-1");
    }
    // A session client whose access token the service no longer accepts.
    korvane::ClienteApi cliente(std::uint64_t geracao) {
        // The cell is kept in the fixture so tests can read the session it holds afterwards. The
        // generation given to it is compared with the shared state's generation when a refreshed
        // session is about to be stored.
        celula = std::make_shared<app::CelulaSessao>(Sessao{"cliente-1", "renovacao-0"}, geracao);
        return app::criar_cliente_sessao(ctx, celula, "acesso-vencido");
    }
    // Counts token requests, which are refreshes in these tests.
    std::size_t renovacoes() { return pedidos("/oauth/token").size(); }

    // Built from the same ports and origin as the Mesa's app, so client writes land in the same
    // store and reach the same double.
    app::Contexto ctx{portas, duplo.origem()};
    std::shared_ptr<app::CelulaSessao> celula;
};

TEST(AppRenovacao, DuasRecusasUmaRenovacao) {
    MesaRenovacao m;
    auto cliente = m.cliente(m.ctx.estado.geracao.load());
    // A copy of the client. Both copies are refused and both succeed after exactly one refresh, so
    // the refresh is shared rather than done once per copy.
    auto copia = cliente;
    auto a = std::async(std::launch::async, [&] { return cliente.obter_eu(); });
    auto b = std::async(std::launch::async, [&] { return copia.listar_pastas(); });
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
    EXPECT_EQ(m.renovacoes(), 1u);
    const auto validas = m.duplo.renovacoes_validas();
    ASSERT_EQ(validas.size(), 1u);
    EXPECT_NE(validas[0], "renovacao-0");
    EXPECT_EQ(m.cofre.entradas(), (std::map<std::string, std::string>{{"sessao-site", sessao_guardada("cliente-1", validas[0])}}));
    // The refresh body sends the old refresh token and asks for the same scopes as the sign-in,
    // form-encoded with '+' for spaces.
    EXPECT_EQ(m.pedidos("/oauth/token")[0].corpo,
              "grant_type=refresh_token&client_id=cliente-1&refresh_token=renovacao-0&scope=favoritos%3Aler+"
              "favoritos%3Aescrever+favoritos%3Aexcluir+pacotes%3Aler+pacotes%3Aescrever+notas%3Aler+"
              "notas%3Aescrever+notas%3Aexcluir");
}

TEST(AppRenovacao, DepoisDeOutraContaNaoTocaNoCofre) {
    MesaRenovacao m;
    auto cliente = m.cliente(m.ctx.estado.geracao.load());
    // Meanwhile the user connected a key (or signed out, or signed in again).
    m.ctx.estado.geracao.store(m.ctx.estado.geracao.load() + 1);
    m.cofre.definir("chave-api", "kvn_nova");
    // The request still succeeds through one refresh, but the refreshed session is not stored. The
    // new key stays as the only entry.
    EXPECT_TRUE(cliente.obter_eu());
    EXPECT_EQ(m.renovacoes(), 1u);
    EXPECT_EQ(m.cofre.entradas(), (std::map<std::string, std::string>{{"chave-api", "kvn_nova"}}));
}

TEST(AppRenovacao, TokensNaoGuardadosSeguemEmUso) {
    MesaRenovacao m;
    // The restored session stays in the store, spent, while its successors cannot be stored.
    m.cofre.definir("sessao-site", sessao_guardada("cliente-1", "renovacao-0"));
    m.cofre.falhar(CofreMemoria::Operacao::gravar, "sessao-site", app::Cofre::Falha::gravar, "cofre trancado");
    auto cliente = m.cliente(m.ctx.estado.geracao.load());
    // The first refused request refreshes. Its sibling then uses the new access token without
    // another refresh, so the count stays 1.
    EXPECT_TRUE(cliente.obter_eu());
    EXPECT_TRUE(cliente.listar_pastas());
    EXPECT_EQ(m.renovacoes(), 1u);
    // A later expiry refreshes with the new refresh token, which the service still accepts.
    m.duplo.expirar_acessos();
    // The second refresh succeeds only if it sends the token from the first refresh, since
    // "renovacao-0" is already spent.
    EXPECT_TRUE(cliente.obter_eu());
    EXPECT_EQ(m.renovacoes(), 2u);
    // The spent session stays stored because every write to that entry fails.
    EXPECT_EQ(m.cofre.entradas().count("sessao-site"), 1u);
}

TEST(AppRenovacao, RecusadaDaChaveInvalida) {
    MesaRenovacao m;
    // A refresh refused with invalid_grant becomes the ChaveInvalida error, not a network failure.
    m.duplo.injetar_falha(Falha{"/oauth/token", "", 400, R"({"error":"invalid_grant"})"});
    auto cliente = m.cliente(m.ctx.estado.geracao.load());
    auto r = cliente.obter_eu();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().eh<korvane::erro_api::ChaveInvalida>());
    // The store is left as it was and the cell keeps its old refresh token. Nothing from the
    // failed refresh is saved anywhere.
    EXPECT_EQ(m.cofre.entradas(), (std::map<std::string, std::string>{{"chave-api", "kvn_velha"}}));
    EXPECT_EQ(m.celula->sessao.refresh_token, "renovacao-0");
}

// ---- quitting during a refresh ----------------------------------------------------------

// The service spends the old refresh token as soon as it handles a refresh. A quit that comes
// while the answer is on its way waits for it and stores the new session, so the next start is
// still signed in; what the task would have done next is not sent.
TEST(AppRenovacao, FimDuranteARenovacaoGuardaASessaoNova) {
    // Headers at once, the body over 1.5 s: the double has rotated the token before the quit.
    const Falha lenta{.prefixo = "/oauth/token", .status = 0, .lento = 1500ms};
    // Waits up to 10 s (1000 × 10 ms) for the refresh to reach the double, then 300 ms more. The
    // double has then rotated the token while the slow answer's body is still coming.
    const auto esperar_renovacao = [](Mesa& m) {
        for (int i = 0; i < 1000 && m.pedidos("/oauth/token").empty(); ++i) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(300ms);
        return !m.pedidos("/oauth/token").empty();
    };
    // Exactly one refresh token is still valid, it is not the old one, and it is the only entry in
    // the store. The new session was saved before the program ended.
    const auto sessao_valida_guardada = [](Mesa& m) {
        const auto validas = m.duplo.renovacoes_validas();
        ASSERT_EQ(validas.size(), 1u);
        EXPECT_NE(validas[0], "renovacao-0");
        EXPECT_EQ(m.cofre.entradas(),
                  (std::map<std::string, std::string>{{"sessao-site", sessao_guardada("cliente-1", validas[0])}}));
    };
    {
        SCOPED_TRACE("restauração na partida");
        Mesa m;
        (void)m.cofre.apagar("chave-api");
        m.cofre.definir("sessao-site", sessao_guardada("cliente-1", "renovacao-0"));
        m.duplo.adicionar_cliente_oauth("cliente-1");
        m.duplo.adicionar_renovacao("renovacao-0", "cliente-1");
        m.duplo.injetar_falha(lenta);
        m.app->restaurar_sessao(false);
        ASSERT_TRUE(esperar_renovacao(m));
        const auto inicio = std::chrono::steady_clock::now();
        m.app.reset();
        // The quit waits for the 1.5 s answer but returns within 5 s.
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
        sessao_valida_guardada(m);
        // The account request the restore would send after refreshing is never sent.
        EXPECT_TRUE(m.pedidos("/api/v1/eu").empty());
    }
    {
        SCOPED_TRACE("token recusado num pedido");
        MesaRenovacao m;
        m.duplo.injetar_falha(lenta);
        auto cliente = m.cliente(m.ctx.estado.geracao.load());
        std::stop_source fim;
        // The task's thread is bound to `fim` through ParadaDaThread, so `request_stop` plays the
        // program's quit for that request.
        std::jthread tarefa([&cliente, parada = fim.get_token()] {
            const korvane::http::ParadaDaThread vinculo(parada);
            EXPECT_FALSE(cliente.obter_eu());
        });
        ASSERT_TRUE(esperar_renovacao(m));
        fim.request_stop();
        tarefa.join();
        sessao_valida_guardada(m);
        // Only the first, refused request reached the API. The retry after the refresh was not
        // sent.
        EXPECT_EQ(m.pedidos("/api/v1/eu").size(), 1u);
    }
}

// A start made while the ending instance still waits for its refresh's answer reads the store
// only once that instance has stored the new session, and restores with it: the service never
// sees a spent refresh token. Both instances share the store and the session folder, as two
// runs of one user do; the second one starts 100 ms into the first one's quit. The ending
// instance's refresh is its start-up restore, or a refresh after a request was refused.
TEST(AppRenovacao, PartidaDuranteARenovacaoDeQuemSaiUsaASessaoNova) {
    for (const bool na_partida : {true, false}) {
        SCOPED_TRACE(na_partida ? "restauração na partida" : "token recusado num pedido");
        MesaRenovacao m;
        (void)m.cofre.apagar("chave-api");
        m.cofre.definir("sessao-site", sessao_guardada("cliente-1", "renovacao-0"));
        // Every refresh answer is slowed, so the first instance is still waiting for its refresh
        // when the second instance starts.
        m.duplo.injetar_falha(Falha{.prefixo = "/oauth/token", .status = 0, .lento = 1500ms});
        std::stop_source fim;
        std::jthread pedido;
        if (na_partida) {
            m.app->restaurar_sessao(false);
        } else {
            pedido = std::jthread([&m, parada = fim.get_token()] {
                const korvane::http::ParadaDaThread vinculo(parada);
                auto cliente = m.cliente(m.ctx.estado.geracao.load());
                EXPECT_FALSE(cliente.obter_eu());
            });
        }
        // The first instance's refresh must have reached the double, and 300 ms more let the
        // double rotate the token before the quit begins.
        for (int i = 0; i < 1000 && m.renovacoes() == 0; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(m.renovacoes(), 1u);
        std::this_thread::sleep_for(300ms);

        // The first instance's quit runs on its own thread: it stops the request thread, destroys
        // the app and joins. The second instance can then start while that quit still waits.
        std::jthread saida([&] {
            fim.request_stop();
            m.app.reset();
            if (pedido.joinable()) pedido.join();
        });
        std::this_thread::sleep_for(100ms);
        // The second instance uses the same ports, and so the same store and paths as the first.
        app::Aplicacao nova(m.portas, m.duplo.origem());
        nova.restaurar_sessao(false);
        nova.aguardar_tarefas();
        saida.join();

        const auto renovacoes = m.pedidos("/oauth/token");
        ASSERT_EQ(renovacoes.size(), 2u);
        // The second instance's refresh differs from the first, so it read the session only after
        // the first instance had stored the new one.
        EXPECT_NE(renovacoes[1].corpo, renovacoes[0].corpo);  // the second one sends the new token
        EXPECT_TRUE(nova.estado().conta.copiar().has_value());
        // No window is shown: the second start restored the session instead of asking for a
        // sign-in.
        EXPECT_EQ(m.janela.mostradas, 0);
        const auto validas = m.duplo.renovacoes_validas();
        ASSERT_EQ(validas.size(), 1u);
        EXPECT_EQ(m.cofre.entradas(),
                  (std::map<std::string, std::string>{{"sessao-site", sessao_guardada("cliente-1", validas[0])}}));
    }
}

// Another login of the same user (another session bus, the same store) signed in meanwhile and
// stored its session under the same client id. A refused request refreshes this instance's own
// session, never that one: the store does not say whose account a session is.
TEST(AppRenovacao, RenovaSoASessaoPropria) {
    Mesa m;
    (void)m.cofre.apagar("chave-api");
    m.cofre.definir("sessao-site", sessao_guardada("cliente-1", "renovacao-0"));
    m.duplo.adicionar_cliente_oauth("cliente-1");
    m.duplo.adicionar_renovacao("renovacao-0", "cliente-1");
    // The restore runs first, so this instance holds its own refreshed session before another
    // login overwrites the store.
    m.app->restaurar_sessao(false);
    m.app->aguardar_tarefas();
    ASSERT_TRUE(m.conectado());
    const auto propria = m.duplo.renovacoes_validas();
    ASSERT_EQ(propria.size(), 1u);

    // The other login's token is valid for the same client and is now what the store holds.
    m.duplo.adicionar_renovacao("rt/de-outro-login", "cliente-1");
    m.cofre.definir("sessao-site", sessao_guardada("cliente-1", "rt/de-outro-login"));
    // Expiring every access token makes the next API request refused, forcing this instance to
    // refresh.
    m.duplo.expirar_acessos();
    EXPECT_TRUE(m.chamar("carregar_tudo"));
    const auto renovacoes = m.pedidos("/oauth/token");
    ASSERT_EQ(renovacoes.size(), 2u);
    // The `&` on both sides makes the match cover the whole token, not a prefix of a longer one.
    EXPECT_NE(renovacoes[1].corpo.find("&refresh_token=" + propria[0] + "&"), std::string::npos);
}

// The wait for another instance's refresh is bounded and gives way to the start's own stop.
TEST(AppRenovacao, EsperaPelaTravaDeOutraInstanciaTemFim) {
    CaminhosTeste caminhos;
    // This lock stays held for the whole test, standing for another instance's refresh in
    // progress.
    const app::TravaRenovacao outra = app::TravaRenovacao::tomar(caminhos, {});
    ASSERT_TRUE(outra.tomada());
    {
        SCOPED_TRACE("prazo");
        const auto inicio = std::chrono::steady_clock::now();
        // An explicit 200 ms limit: the attempt fails after at least 200 ms and well under 2 s.
        EXPECT_FALSE(app::TravaRenovacao::tomar(caminhos, {}, 200ms).tomada());
        const auto espera = std::chrono::steady_clock::now() - inicio;
        EXPECT_GE(espera, 200ms);
        EXPECT_LT(espera, 2s);
    }
    {
        SCOPED_TRACE("parada");
        std::stop_source parada;
        std::jthread quem_para([&parada] {
            std::this_thread::sleep_for(100ms);
            parada.request_stop();
        });
        const auto inicio = std::chrono::steady_clock::now();
        // No limit is given here. The stop requested after 100 ms ends the attempt, and it must do
        // so in under 2 s.
        EXPECT_FALSE(app::TravaRenovacao::tomar(caminhos, parada.get_token()).tomada());
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2s);
    }
    {
        SCOPED_TRACE("sem pasta de execução");
        CaminhosTeste sem_pasta;
        // Without an execution folder the lock cannot be taken at all.
        sem_pasta.execucao.clear();
        EXPECT_FALSE(app::TravaRenovacao::tomar(sem_pasta, {}).tomada());
    }
}

// ---- the start-up restore ---------------------------------------------------------------

TEST(AppEntradaRestaurar, RenovaAntesDeConectar) {
    Mesa m;
    (void)m.cofre.apagar("chave-api");
    // With no key stored, the session is the only credential the restore can use.
    m.cofre.definir("sessao-site", sessao_guardada("cliente-7", "renovacao-guardada"));
    m.duplo.adicionar_cliente_oauth("cliente-7");
    m.duplo.adicionar_renovacao("renovacao-guardada", "cliente-7");
    m.app->restaurar_sessao(false);
    m.app->aguardar_tarefas();
    EXPECT_TRUE(m.conectado());
    // A restore that works shows no window.
    EXPECT_EQ(m.janela.mostradas, 0);
    const auto validas = m.duplo.renovacoes_validas();
    ASSERT_EQ(validas.size(), 1u);
    EXPECT_EQ(m.cofre.entradas(), (std::map<std::string, std::string>{{"sessao-site", sessao_guardada("cliente-7", validas[0])}}));
    const auto pedidos = m.duplo.requisicoes();
    ASSERT_FALSE(pedidos.empty());
    // The first request recorded is the refresh with the stored token. Nothing is asked of the API
    // before the session is refreshed.
    EXPECT_EQ(pedidos[0].caminho, "/oauth/token");
    EXPECT_TRUE(pedidos[0].corpo.starts_with("grant_type=refresh_token&client_id=cliente-7&refresh_token=renovacao-guardada&scope="));
}

TEST(AppEntradaRestaurar, SessaoRecusadaMostraAJanela) {
    const struct {
        const char* nome;
        Falha falha;
    } casos[] = {
        {"400 com descrição", Falha{"/oauth/token", "", 400, R"({"error_description":"Sessão expirada."})"}},
        {"200 sem refresh_token", Falha{"/oauth/token", "", 200, R"({"access_token":"kvn_velha"})"}},
    };
    // Whether the refresh is refused outright or answered without a new refresh token, the app
    // stays disconnected and shows the window once.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Mesa m;
        (void)m.cofre.apagar("chave-api");
        const std::string guardada = sessao_guardada("cliente-7", "renovacao-guardada");
        m.cofre.definir("sessao-site", guardada);
        m.duplo.injetar_falha(c.falha);
        m.app->restaurar_sessao(false);
        m.app->aguardar_tarefas();
        EXPECT_FALSE(m.conectado());
        EXPECT_EQ(m.janela.mostradas, 1);
        // The stored session is kept exactly as it was, not deleted, even though the service
        // refused it.
        EXPECT_EQ(m.cofre.entradas(), (std::map<std::string, std::string>{{"sessao-site", guardada}}));
    }
}

}  // namespace

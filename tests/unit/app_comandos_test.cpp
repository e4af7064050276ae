// The command layer driven through its dispatch, the way the page drives it, against the local
// service double: matching and argument errors, the quick commands, the state the page reads,
// connecting, signing out, the stored login and its start-up restore, the listings, notes and
// bundles, typed requests, choices and given actions, the local AI engine, two small rules (the
// trimming of typed texts, the worker threads), and that every call is answered exactly once,
// also under load and while the application is destroyed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <korvane/app/camada/aplicacao.hpp>
#include <korvane/app/cofre_memoria.hpp>
#include <korvane/app/camada/credenciais.hpp>
#include <korvane/app/comandos/ia.hpp>
#include <korvane/app/camada/respostas.hpp>
#include <korvane/app/camada/tarefas.hpp>
#include <korvane/texto/texto.hpp>

#include "app_duplo.hpp"
#include "atualizacao_duplo.hpp"
#include "duplo_servico.hpp"
#include "modelo_duplo.hpp"

namespace {

using namespace std::chrono_literals;
using korvane::Json;
using korvane::app::Aplicacao;
using korvane::app::CofreMemoria;
using korvane::app::Cofre;
using korvane::app::Invocacao;
using korvane::app::Pendente;
using korvane::app::Resultado;
using korvane::teste::ChaveApi;
using korvane::teste::DuploServico;
using korvane::teste::Falha;
using korvane::teste::RespostaModelo;
namespace app = korvane::app;

// Copies of the layer's fixed messages as std::string, so each can be compared directly with the
// error side of a Resultado and wrapped in std::unexpected.
const std::string CHAVE_INVALIDA(app::TEXTO_CHAVE_INVALIDA);
const std::string SEM_CONEXAO(app::TEXTO_SEM_CONEXAO);
const std::string INDISPONIVEL(app::TEXTO_INDISPONIVEL);

using korvane::teste::AppTeste;
using korvane::teste::origem_fechada;

// ---- names and arguments ----------------------------------------------------------------

const std::vector<std::string> NOMES = {
    "abrir", "pedir", "manual", "pacote", "copiar", "arvore", "pacotes", "conectar", "executar", "escolher",
    "cancelar", "esconder", "confirmar", "estado_app", "precisa_ia", "abrir_nota", "item_mover",
    "desconectar", "entrar_site", "pasta_criar", "pasta_mover", "link_editar", "definir_modo",
    "abrir_chaves", "item_excluir", "pacote_criar", "carregar_tudo", "pasta_excluir", "links_da_pasta",
    "carregar_notas", "abrir_pdf_nota", "pasta_renomear", "enviar_pdf_nota", "pacote_carregar",
    "cancelar_entrada", "atualizacao_instalar", "atualizacao_verificar"};

// Checks the whole name table: each of the 37 names is known, exactly 8 are synchronous, and near
// misses are refused. The refused names include changed case, a leading or trailing space, a
// missing or extra character, a trailing line break and an embedded NUL. So a match must cover
// every byte of the name.
TEST(AppNomes, ConheceOs37ByteAByte) {
    ASSERT_EQ(NOMES.size(), 37u);
    int sincronos = 0;
    for (const auto& nome : NOMES) {
        EXPECT_TRUE(app::comando_conhecido(nome)) << nome;
        // comando_sincrono gives a bool, so it adds 0 or 1; the sum must reach 8, and the next
        // loop names which eight those are.
        sincronos += app::comando_sincrono(nome);
    }
    EXPECT_EQ(sincronos, 8);
    for (const char* nome : {"abrir", "copiar", "cancelar", "esconder", "precisa_ia", "definir_modo", "abrir_chaves",
                             "cancelar_entrada"})
        EXPECT_TRUE(app::comando_sincrono(nome)) << nome;
    // std::string("pedir\0", 6) holds six bytes with the NUL inside. A comparison that stopped at
    // the NUL would take it for "pedir", so refusing it shows that the stored length is compared
    // too.
    for (const std::string& nome : std::vector<std::string>{"Pedir", "pedir ", " pedir", "pedi", "PEDIR", "", "abri",
                                                            "carregar_tudo\n", std::string(18, 'a'),
                                                            "atualizacao_verificarx", std::string("pedir\0", 6)})
        EXPECT_FALSE(app::comando_conhecido(nome)) << nome;
}

TEST_F(AppTeste, NomeDesconhecidoNaoRespondeNemMudaEstado) {
    bool chamado = false;
    // An unknown name makes despachar_comando return false at once. Waiting for every task
    // afterwards shows that the callback was not kept to be called later either.
    EXPECT_FALSE(app->despachar_comando({"Desconectar"}, [&](Resultado) { chamado = true; }));
    app->aguardar_tarefas();
    EXPECT_FALSE(chamado);
}

// One refused-argument case: the suffix of the test name, the command, the argument object sent
// and the exact error text expected.
struct CasoArgumento {
    const char* nome;
    const char* comando;
    Json argumentos;
    const char* erro;
};

class AppArgumentos : public AppTeste, public testing::WithParamInterface<CasoArgumento> {};

// A pending confirmation is set up and the last-use time is read before the call. Any run of the
// command body would then show up as a change in one of them.
TEST_P(AppArgumentos, RecusaAntesDoCorpo) {
    const auto& caso = GetParam();
    // A snapshot of the last-use time; if the body had run, it would have stamped a newer one.
    const auto uso = estado().ultimo_uso.copiar();
    pendurar_confirmacao();
    const auto r = chamar(caso.comando, caso.argumentos);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), caso.erro);
    // The body did not run: no use recorded, nothing sent, the pending step and the mode untouched.
    EXPECT_EQ(estado().ultimo_uso.copiar(), uso);
    EXPECT_TRUE(duplo.requisicoes().empty());
    EXPECT_TRUE(estado().pendente.copiar().has_value());
    EXPECT_FALSE(estado().modo_definido.copiar());
    // Only the `abrir` case could reach the opener; an empty list means that no address was opened
    // even there.
    EXPECT_TRUE(abridor.enderecos.empty());
}

// The texts show the two formats. A missing member gives "falta o argumento `x` em `cmd`". A
// member of the wrong type gives "argumento inválido `x` em `cmd`:" followed by the reader's own
// message. An argument list that is not an object counts as one with every member missing. The
// lambda names each case by its `nome`.
INSTANTIATE_TEST_SUITE_P(
    App, AppArgumentos,
    testing::Values(
        CasoArgumento{"ChaveFaltando", "conectar", Json::object(), "falta o argumento `chave` em `conectar`"},
        CasoArgumento{"ChaveNumero", "conectar", {{"chave", 5}},
                      "argumento inválido `chave` em `conectar`: invalid type: integer, expected a string"},
        CasoArgumento{"ChaveNula", "conectar", {{"chave", nullptr}},
                      "argumento inválido `chave` em `conectar`: invalid type: null, expected a string"},
        CasoArgumento{"ArgumentosNaoObjeto", "conectar", Json::array({"kvn_boa"}),
                      "falta o argumento `chave` em `conectar`"},
        CasoArgumento{"ModoFaltando", "definir_modo", Json::object(), "falta o argumento `manual` em `definir_modo`"},
        CasoArgumento{"ModoTexto", "definir_modo", {{"manual", "kvn_segredo"}},
                      "argumento inválido `manual` em `definir_modo`: invalid type: string, expected a boolean"},
        CasoArgumento{"IdNegativo", "abrir_nota", {{"id", -1}},
                      "argumento inválido `id` em `abrir_nota`: invalid value: integer, expected u64"},
        CasoArgumento{"IdFracionario", "abrir_nota", {{"id", 1.5}},
                      "argumento inválido `id` em `abrir_nota`: invalid type: floating point, expected u64"},
        CasoArgumento{"IdNulo", "abrir_nota", {{"id", nullptr}},
                      "argumento inválido `id` em `abrir_nota`: invalid type: null, expected u64"},
        CasoArgumento{"PastaTexto", "links_da_pasta", {{"pasta", "7"}},
                      "argumento inválido `pasta` em `links_da_pasta`: invalid type: string, expected u64"},
        CasoArgumento{"IndiceNegativo", "escolher", {{"indice", -2}},
                      "argumento inválido `indice` em `escolher`: invalid value: integer, expected u64"},
        CasoArgumento{"IdentificadorNumero", "pacote", {{"identificador", 1}},
                      "argumento inválido `identificador` em `pacote`: invalid type: integer, expected a string"},
        CasoArgumento{"UrlFaltando", "abrir", {{"endereco", "https://x.com"}}, "falta o argumento `url` em `abrir`"},
        CasoArgumento{"TextoNaoTexto", "copiar", {{"texto", Json::array()}},
                      "argumento inválido `texto` em `copiar`: invalid type: sequence, expected a string"},
        CasoArgumento{"OpNaoObjeto", "manual", {{"op", "x"}},
                      "argumento inválido `op` em `manual`: invalid type: string, expected internally tagged enum Manual"},
        // Arguments are read in the order the command declares them.
        CasoArgumento{"PrimeiroQueFalta", "pacote_criar", {{"descricao", 3}},
                      "falta o argumento `nome` em `pacote_criar`"},
        CasoArgumento{"FlagDoPacote", "pacote_criar",
                      {{"nome", "n"}, {"descricao", ""}, {"pasta", nullptr}, {"codigo", 1}, {"publico", false}},
                      "argumento inválido `codigo` em `pacote_criar`: invalid type: integer, expected a boolean"}),
    [](const auto& info) { return std::string(info.param.nome); });

// The reader's message reaches the page without the value it refused, however deep that was.
TEST_F(AppTeste, AcaoInvalidaLevaAMensagemDoLeitorSemOValor) {
    // Each pair is an action value and the start of the reader message expected for it. Several
    // carry "kvn_segredo" or 12345, so the checks below can show that the refused value never
    // appears in the text.
    const std::pair<Json, std::string> casos[] = {
        {{{"acao", "kvn_segredo"}},
         "unknown variant, expected one of `buscar`, `listar`, `listar_pastas`, `adicionar`, `mover`, "
         "`renomear_favorito`, `criar_pasta`, `renomear_pasta`, `excluir`, `excluir_pasta`, `listar_notas`, "
         "`buscar_notas`, `ver_nota`, `criar_nota`, `acrescentar_nota`, `editar_nota`, `renomear_nota`, "
         "`excluir_nota`, `nao_entendi`"},
        {{{"acao", {{"kvn_segredo", nullptr}}}}, "unknown variant, expected one of `buscar`"},
        {{{"acao", "buscar"}, {"busca", 12345}}, "invalid type: integer, expected a string"},
        {{{"acao", "buscar"}, {"ordem", {{"nome", "kvn_segredo"}}}}, "invalid type: string, expected unit"},
        {{{"acao", "buscar"}, {"titulo", nullptr}}, "invalid type: null, expected a string"},
        {{{"busca", "kvn_segredo"}}, "missing field `acao`"},
    };
    for (const auto& [acao, esperado] : casos) {
        const auto r = chamar("executar", {{"acao", acao}});
        ASSERT_FALSE(r) << acao.dump();
        // starts_with rather than equality, because the message may go on after the expected part;
        // the second case lists only the first variant.
        EXPECT_TRUE(r.error().starts_with("argumento inválido `acao` em `executar`: " + esperado)) << r.error();
        // The refused values are searched for in the whole message, not just in its expected
        // start.
        EXPECT_EQ(r.error().find("kvn_segredo"), std::string::npos) << r.error();
        EXPECT_EQ(r.error().find("12345"), std::string::npos) << r.error();
    }
}

// The extra member "extra" is not read by `definir_modo`. The call succeeds and answers the JSON
// text "null".
TEST_F(AppTeste, MembrosQueNenhumArgumentoNomeiaSaoIgnorados) {
    const auto r = chamar("definir_modo", {{"manual", false}, {"extra", 1}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "null");
    // Whatever the mode, the page has announced one.
    EXPECT_TRUE(estado().modo_definido.copiar());
}

// ---- quick commands ---------------------------------------------------------------------

// The opener gets the text that was checked: as written (case kept), without what the address
// parser drops (spaces and control characters at the ends, tabs and line breaks inside).
TEST_F(AppTeste, AbrirSoHttpEHttpsEEntregaOTextoConferido) {
    // `aberto` is the text the opener must receive when it differs from `url`; nullptr means the
    // URL exactly as written.
    struct Caso {
        const char* url;
        bool abre;
        const char* aberto = nullptr;
    };
    for (const Caso& caso : {Caso{"https://exemplo.com/a?b=1", true}, Caso{"HTTP://Exemplo.com", true},
                             Caso{"  https://exemplo.com  ", true, "https://exemplo.com"},
                             Caso{"ht\ttp://exem\nplo.com/a\r", true, "http://exemplo.com/a"},
                             Caso{"\x01https://exemplo.com/a b\x1f", true, "https://exemplo.com/a b"},
                             Caso{"ftp://exemplo.com", false},
                             Caso{"mailto:a@b.com", false}, Caso{"file:///etc/passwd", false},
                             Caso{"javascript:alert(1)", false}, Caso{"java\tscript:alert(1)", false},
                             Caso{"exemplo.com", false}, Caso{"https://", false}, Caso{"", false}}) {
        // Cleared for each case, so the check after the call sees only what this case opened.
        abridor.enderecos.clear();
        bool respondida = false;
        Resultado r;
        // The callback captures `r` and `respondida` by reference. That holds only because a quick
        // command answers before despachar_comando returns, which the next assertion checks.
        ASSERT_TRUE(app->despachar_comando({"abrir", {{"url", caso.url}}}, [&](Resultado x) {
            r = std::move(x);
            respondida = true;
        }));
        // A quick command answers before the dispatch returns.
        ASSERT_TRUE(respondida);
        if (caso.abre) {
            ASSERT_TRUE(r) << caso.url << ": " << r.error();
            EXPECT_EQ(*r, "null");
            EXPECT_EQ(abridor.enderecos, std::vector<std::string>{caso.aberto ? caso.aberto : caso.url});
        } else {
            ASSERT_FALSE(r) << caso.url;
            EXPECT_EQ(r.error(), "Endereço recusado (só http e https).");
            EXPECT_TRUE(abridor.enderecos.empty());
        }
    }
    // With a failing opener, the opener's own text comes back unchanged as the command's error.
    abridor.falha = "nenhum navegador";
    EXPECT_EQ(chamar("abrir", {{"url", "https://exemplo.com"}}), std::unexpected(std::string("nenhum navegador")));
}

TEST_F(AppTeste, AbrirChavesAbreAPaginaDeChavesDoServico) {
    // The keys page is opened on the service origin the application was built with, followed by
    // the fixed path "/perfil/chaves-api".
    EXPECT_EQ(chamar("abrir_chaves"), std::string("null"));
    EXPECT_EQ(abridor.enderecos, std::vector<std::string>{"https://127.0.0.1/perfil/chaves-api"});
    // As with `abrir`, an opener failure becomes the error text unchanged.
    abridor.falha = "xdg-open falhou";
    EXPECT_EQ(chamar("abrir_chaves"), std::unexpected(std::string("xdg-open falhou")));
}

TEST_F(AppTeste, CopiarEsconderCancelar) {
    // `copiar` puts the text on the clipboard as given: the surrounding spaces and the inner tab
    // are kept, unlike the trimmed typed texts.
    EXPECT_EQ(chamar("copiar", {{"texto", " a\tb "}}), std::string("null"));
    EXPECT_EQ(area.texto, " a\tb ");
    area.falha = "área de transferência indisponível";
    EXPECT_EQ(chamar("copiar", {{"texto", "x"}}), std::unexpected(*area.falha));

    EXPECT_EQ(chamar("esconder"), std::string("null"));
    EXPECT_EQ(janela.escondidas, 1);

    // `cancelar` answers "null" whether or not a step is pending; the second call shows that a
    // pending step is also dropped.
    EXPECT_EQ(chamar("cancelar"), std::string("null"));  // nothing pending
    pendurar_confirmacao();
    EXPECT_EQ(chamar("cancelar"), std::string("null"));
    EXPECT_FALSE(estado().pendente.copiar().has_value());
}

// The sign-in cancel signal wakes only subscriptions made before it fires; it is not a flag that
// stays set.
TEST_F(AppTeste, CancelarEntradaAcordaSoQuemJaEspera) {
    auto& aviso = estado().cancelar_login;
    // Nobody waits: the call has no effect on a sign-in that subscribes later.
    EXPECT_EQ(chamar("cancelar_entrada"), std::string("null"));
    // A subscription made after the cancel waits out its whole 50 ms, and esperar returns false,
    // as it does on a timeout.
    EXPECT_FALSE(aviso.esperar(aviso.inscrever(), app::Relogio::now() + 50ms, {}));

    const auto inscricao = aviso.inscrever();
    // A waiter with a 20 s limit is already subscribed. The cancel makes esperar return true long
    // before that limit.
    auto esperando = std::async(std::launch::async, [&] { return aviso.esperar(inscricao, app::Relogio::now() + 20s, {}); });
    EXPECT_EQ(chamar("cancelar_entrada"), std::string("null"));
    EXPECT_TRUE(esperando.get());
}

// ---- the state the page reads -----------------------------------------------------------

TEST_F(AppTeste, EstadoSemConta) {
    // The twelve members are compared as exact text, so their order and the spelling of null and
    // false are part of what the page relies on.
    EXPECT_EQ(chamar("estado_app"),
              std::string(R"({"conectado":false,"apelido":null,"nome_chave":null,"pode_escrever":false,)"
                          R"("pode_excluir":false,"pode_notas":false,"pode_pacotes":false,)"
                          R"("pode_pacotes_escrever":false,"tem_ia":false,"ia":"desligada","erro_ia":null,)"
                          R"("atalho_ok":false})"));
    // AI status and shortcut follow the state without an account too.
    estado().atalho_ok.guardar(true);
    // The AI status and its error are set with no account connected, and estado_app shows them
    // with the shortcut flag set above.
    app->definir_status_ia(korvane::StatusIa::erro, "o processo saiu (1)");
    EXPECT_EQ(chamar("estado_app"),
              std::string(R"({"conectado":false,"apelido":null,"nome_chave":null,"pode_escrever":false,)"
                          R"("pode_excluir":false,"pode_notas":false,"pode_pacotes":false,)"
                          R"("pode_pacotes_escrever":false,"tem_ia":false,"ia":"erro",)"
                          R"j("erro_ia":"o processo saiu (1)","atalho_ok":true})j"));
}

// Each definir_status_ia call sends one "ia-status" event carrying the status and the error (or
// null). The quotes inside the error are escaped in the JSON. The stored state holds the last
// call's values.
TEST_F(AppTeste, StatusDaIaMudaOEstadoAntesDoEvento) {
    app->definir_status_ia(korvane::StatusIa::carregando, std::nullopt);
    app->definir_status_ia(korvane::StatusIa::erro, "sem \"modelo\"");
    const auto lista = eventos.lista();
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[0], (std::pair<std::string, std::string>{"ia-status", R"({"status":"carregando","erro":null})"}));
    EXPECT_EQ(lista[1], (std::pair<std::string, std::string>{"ia-status", R"({"status":"erro","erro":"sem \"modelo\""})"}));
    // The state is checked after both events, so it must match the last event and not the first.
    EXPECT_EQ(estado().ia.copiar(), (app::EstadoIa{korvane::StatusIa::erro, "sem \"modelo\""}));
}

// One permission case: the list of the key beyond "favoritos:ler", and the five "pode_" members
// expected as JSON text.
struct CasoPermissoes {
    const char* nome;
    std::vector<std::string> permissoes;
    const char* flags;  // the five "pode_" members as written
};

class AppPermissoes : public AppTeste, public testing::WithParamInterface<CasoPermissoes> {};

// Connects with a key built from the case's permissions. The five flags are then read from
// estado_app between the fixed members around them.
TEST_P(AppPermissoes, CincoFlagsDaListaDaConta) {
    const auto& caso = GetParam();
    // Reading the folders is needed to connect at all.
    auto permissoes = caso.permissoes;
    // Without "favoritos:ler" the connection is refused, as ChaveQueNaoLePastasNaoConecta shows,
    // so every case gets it.
    permissoes.push_back("favoritos:ler");
    // An empty key name comes out as "" in nome_chave, not as null.
    duplo.adicionar_chave(ChaveApi{.texto = "kvn_caso", .nome = "", .permissoes = permissoes});
    conectar("kvn_caso");
    EXPECT_EQ(chamar("estado_app"), std::string(R"({"conectado":true,"apelido":"teste","nome_chave":"",)") +
                                        caso.flags + R"(,"tem_ia":false,"ia":"desligada","erro_ia":null,"atalho_ok":false})");
}

// "*" grants all five flags. "favoritos:escrever" gives pode_escrever but not pode_excluir, and
// "notas:ler" gives pode_notas. The last case shows that permissions are matched exactly: a
// capital letter, a leading space or "favoritos:*" grant nothing.
INSTANTIATE_TEST_SUITE_P(
    App, AppPermissoes,
    testing::Values(
        CasoPermissoes{"SoLer", {},
                       R"("pode_escrever":false,"pode_excluir":false,"pode_notas":false,"pode_pacotes":false,"pode_pacotes_escrever":false)"},
        CasoPermissoes{"Algumas", {"favoritos:escrever", "notas:ler"},
                       R"("pode_escrever":true,"pode_excluir":false,"pode_notas":true,"pode_pacotes":false,"pode_pacotes_escrever":false)"},
        CasoPermissoes{"Todas", {"*"},
                       R"("pode_escrever":true,"pode_excluir":true,"pode_notas":true,"pode_pacotes":true,"pode_pacotes_escrever":true)"},
        CasoPermissoes{"CaixaEBrancosNaoValem", {"Notas:ler", " pacotes:ler", "favoritos:*"},
                       R"("pode_escrever":false,"pode_excluir":false,"pode_notas":false,"pode_pacotes":false,"pode_pacotes_escrever":false)"}),
    [](const auto& info) { return std::string(info.param.nome); });

// ---- connecting -------------------------------------------------------------------------

TEST_F(AppTeste, ConectarAparaAChaveVerificaGuardaEResponde) {
    // A site session is stored before the key is connected; the check on the stored entries below
    // shows that a successful key connection leaves only "chave-api".
    cofre.definir(app::ENTRADA_SESSAO, R"({"client_id":"c","refresh_token":"r"})");
    // The key is wrapped in a tab, a no-break space, an ideographic space and a line break. It is
    // trimmed to "kvn_boa" before it is checked, sent and stored.
    const auto r = chamar("conectar", {{"chave", "\t\u00a0 kvn_boa\u3000\n"}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, R"({"conectado":true,"apelido":"teste","nome_chave":"minha chave","pode_escrever":true,)"
                  R"("pode_excluir":true,"pode_notas":true,"pode_pacotes":true,"pode_pacotes_escrever":true,)"
                  R"("tem_ia":false,"ia":"desligada","erro_ia":null,"atalho_ok":false})");
    // A connection costs exactly two requests: the account first, then the folders.
    EXPECT_EQ(alvos(), (std::vector<std::string>{"GET /api/v1/eu", "GET /api/v1/pastas"}));
    EXPECT_EQ(cofre.entradas(), (std::map<std::string, std::string>{{"chave-api", "kvn_boa"}}));
    // The page reads the same state afterwards; no event is sent.
    EXPECT_EQ(chamar("estado_app"), *r);
    EXPECT_TRUE(eventos.lista().empty());
}

// Only a key that starts with lower-case "kvn_" and has more after it is sent. The other shapes
// fail with the same text and send no request, while an earlier connection stays as it was.
TEST_F(AppTeste, ChaveForaDoFormatoNaoVaiAoServico) {
    conectar();
    duplo.limpar_requisicoes();
    for (const char* chave : {"", "   ", "kvn", "KVN_boa", "kvm_boa", "boa"}) {
        const auto r = chamar("conectar", {{"chave", chave}});
        ASSERT_FALSE(r) << chave;
        EXPECT_EQ(r.error(), "A chave começa com kvn_. Copie de novo em Perfil → Chaves de API.");
        // The byte length of the message; its accented letter and arrow take more than one byte
        // each, so this is more than its count of characters.
        EXPECT_EQ(r.error().size(), 68u);
    }
    EXPECT_TRUE(duplo.requisicoes().empty());
    // The refused attempts left the stored key and the connected account of the first connection
    // in place.
    EXPECT_EQ(cofre.entradas().at("chave-api"), "kvn_boa");
    EXPECT_EQ(estado().conta.copiar()->apelido, "teste");
}

// A key that the service refuses changes nothing. The previous account, its pending step and its
// stored key stay, and the old connection still loads.
TEST_F(AppTeste, ChaveRecusadaDeixaAConexaoAnteriorComSuaContaEPendencia) {
    conectar();
    pendurar_confirmacao();
    const auto r = chamar("conectar", {{"chave", "kvn_revogada"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CHAVE_INVALIDA);
    EXPECT_EQ(estado().conta.copiar()->chave, "minha chave");
    EXPECT_TRUE(estado().pendente.copiar().has_value());
    EXPECT_EQ(cofre.entradas().at("chave-api"), "kvn_boa");
    EXPECT_TRUE(chamar("carregar_tudo"));
}

// A key that lacks "favoritos:ler" gets an error naming that permission; no account is set and
// nothing is stored.
TEST_F(AppTeste, ChaveQueNaoLePastasNaoConecta) {
    duplo.adicionar_chave("kvn_semPastas", {"notas:ler"});
    const auto r = chamar("conectar", {{"chave", "kvn_semPastas"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Esta chave não tem a permissão \"favoritos:ler\".");
    EXPECT_FALSE(estado().conta.copiar());
    EXPECT_TRUE(cofre.entradas().empty());
    EXPECT_EQ(chamar("carregar_tudo"), std::unexpected(SEM_CONEXAO));
}

TEST_F(AppTeste, ServicoForaDoArDaOTextoDeRede) {
    // The application is rebuilt on a closed origin. The network error starts with a fixed prefix
    // and never carries the key that was typed.
    app = std::make_unique<Aplicacao>(portas, origem_fechada());
    const auto r = chamar("conectar", {{"chave", "kvn_boa"}});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("sem conexão com o Korvane: ")) << r.error();
    EXPECT_EQ(r.error().find("kvn_boa"), std::string::npos);
    EXPECT_FALSE(estado().conta.copiar());
}

// The two store failures give different texts. Falha::gravar gives "não consegui guardar…" and
// Falha::abrir gives "cofre do sistema indisponível…". In both cases the call fails but the
// account is set for this run.
TEST_F(AppTeste, CofreQueNaoGravaDaOTextoDeleMasAContaFicaNestaSessao) {
    cofre.falhar(CofreMemoria::Operacao::gravar, "chave-api", Cofre::Falha::gravar, "acesso negado");
    auto r = chamar("conectar", {{"chave", "kvn_boa"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "não consegui guardar o acesso no cofre do sistema: acesso negado");
    EXPECT_TRUE(estado().conta.copiar());
    cofre.falhar(CofreMemoria::Operacao::gravar, "chave-api", Cofre::Falha::abrir, "sem serviço de segredos");
    r = chamar("conectar", {{"chave", "kvn_boa"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "cofre do sistema indisponível: sem serviço de segredos");
    // A store that cannot delete "sessao-site" does not spoil the connection.
    cofre.falhar(CofreMemoria::Operacao::apagar, "sessao-site", Cofre::Falha::gravar, "x");
    EXPECT_TRUE(chamar("conectar", {{"chave", "kvn_boa"}}));
}

// Pending steps are tagged with the connection's generation, so a step stored under an earlier
// account can never be taken under a later one.
TEST_F(AppTeste, OutraContaNuncaHerdaAPendenciaDaAnterior) {
    conectar();
    pendurar_confirmacao(korvane::pendente::ExcluirPasta{{.id = 4, .nome = "Trabalho"}});
    // The generation before the switch; the late step below is tagged with it.
    const auto geracao_antiga = estado().geracao.load();
    // A step of the old account stored after the switch (a request that finished late).
    conectar("kvn_outra");
    EXPECT_FALSE(estado().pendente.copiar().has_value());
    // Stores the old account's step by hand, as a request that ends after the switch would.
    estado().pendente.guardar(
        Pendente{Pendente::Confirmar{korvane::pendente::ExcluirPasta{{.id = 4, .nome = "Trabalho"}}}, geracao_antiga});
    // tomar_pendente with the current generation refuses the stale step and also clears it, as the
    // next line checks.
    EXPECT_FALSE(app::tomar_pendente(estado(), estado().geracao.load()));
    EXPECT_FALSE(estado().pendente.copiar().has_value());
    // Reconnecting the same key repeats both requests and drops the pending step too.
    pendurar_confirmacao();
    duplo.limpar_requisicoes();
    conectar("kvn_outra");
    // A reconnection of the same key sends the same two requests as a first connection.
    EXPECT_EQ(alvos().size(), 2u);
    EXPECT_FALSE(estado().pendente.copiar().has_value());
    EXPECT_EQ(estado().conta.copiar()->apelido, "outra");
}

// ---- signing out ------------------------------------------------------------------------

TEST_F(AppTeste, DesconectarApagaOsDoisAcessosEEsqueceAConta) {
    // Both the key and a site session are stored, a step is pending and the AI is in error, so the
    // sign-out has something to clear in each place.
    conectar();
    cofre.definir(app::ENTRADA_SESSAO, R"({"client_id":"c","refresh_token":"r"})");
    pendurar_confirmacao();
    app->definir_status_ia(korvane::StatusIa::erro, "falhou");
    duplo.limpar_requisicoes();
    EXPECT_EQ(chamar("desconectar"), std::string("null"));
    EXPECT_TRUE(cofre.entradas().empty());
    EXPECT_FALSE(estado().pendente.copiar().has_value());
    // Signing out sends nothing to the service.
    EXPECT_TRUE(duplo.requisicoes().empty());
    const auto r = chamar("estado_app");
    // Sign-out forgets the account but not the AI status: "erro" and its text remain.
    EXPECT_EQ(r, std::string(R"({"conectado":false,"apelido":null,"nome_chave":null,"pode_escrever":false,)"
                             R"("pode_excluir":false,"pode_notas":false,"pode_pacotes":false,)"
                             R"("pode_pacotes_escrever":false,"tem_ia":false,"ia":"erro","erro_ia":"falhou",)"
                             R"("atalho_ok":false})"));
    EXPECT_EQ(chamar("carregar_tudo"), std::unexpected(SEM_CONEXAO));
    // Signing out again with nothing stored still answers "null".
    EXPECT_EQ(chamar("desconectar"), std::string("null"));
}

// A failed delete of the stored key makes the call fail with TEXTO_SAIDA_SEM_APAGAR followed by
// the store's text, rather than report success.
TEST_F(AppTeste, DesconectarNaoFingeSucessoQuandoOAcessoFicaGuardado) {
    conectar();
    cofre.falhar(CofreMemoria::Operacao::apagar, "chave-api", Cofre::Falha::abrir, "chaveiro trancado");
    const auto r = chamar("desconectar");
    ASSERT_FALSE(r);
    // The store's own text is appended directly after the fixed prefix.
    EXPECT_EQ(r.error(), std::string(app::TEXTO_SAIDA_SEM_APAGAR) + "chaveiro trancado");
    // This run is signed out all the same, and the other entry was still deleted.
    EXPECT_FALSE(estado().conta.copiar());
    EXPECT_EQ(chamar("carregar_tudo"), std::unexpected(SEM_CONEXAO));
    // Only the entry that could not be deleted is left.
    EXPECT_EQ(cofre.entradas(), (std::map<std::string, std::string>{{"chave-api", "kvn_boa"}}));
    // Trying again once the store works finishes the job.
    EXPECT_EQ(chamar("desconectar"), std::string("null"));
    // The second sign-out succeeds and clears the last entry.
    EXPECT_TRUE(cofre.entradas().empty());
}

// ---- the stored login -------------------------------------------------------------------

TEST_F(AppTeste, CofreLeAusenteSemErroEGuardaSessaoCompacta) {
    // An absent entry and an empty stored value both read as an empty optional, not as an error.
    EXPECT_FALSE(app::ler_cofre(cofre, "chave-api"));
    cofre.definir("chave-api", "");
    EXPECT_FALSE(app::ler_cofre(cofre, "chave-api"));
    // The injected failure hits only the next read: that read gives nothing, and the one after it
    // returns the stored key.
    cofre.falhar(CofreMemoria::Operacao::ler, "chave-api", Cofre::Falha::abrir, "x");
    cofre.definir("chave-api", "kvn_a");
    EXPECT_FALSE(app::ler_cofre(cofre, "chave-api"));
    EXPECT_EQ(app::ler_cofre(cofre, "chave-api"), "kvn_a");

    // A session must be JSON with string "client_id" and "refresh_token"; missing or mistyped
    // members make the read give nothing.
    for (const char* texto : {"não é json", R"({"client_id":"c"})", R"({"client_id":1,"refresh_token":"r"})"}) {
        cofre.definir("sessao-site", texto);
        EXPECT_FALSE(app::ler_sessao_site(cofre)) << texto;
    }
    // Extra members and member order do not matter when a session is read.
    cofre.definir("sessao-site", R"({"refresh_token":"r","extra":[1],"client_id":"c"})");
    EXPECT_EQ(app::ler_sessao_site(cofre), (korvane::Sessao{"c", "r"}));

    // A failed session write returns the store's text with the "não consegui guardar" prefix and
    // leaves the stored key untouched.
    cofre.falhar(CofreMemoria::Operacao::gravar, "sessao-site", Cofre::Falha::gravar, "cheio");
    EXPECT_EQ(app::gravar_sessao_site(cofre, {"c2", "r2"}),
              std::unexpected(std::string("não consegui guardar o acesso no cofre do sistema: cheio")));
    EXPECT_EQ(cofre.entradas().at("chave-api"), "kvn_a");
    // A successful session write leaves only "sessao-site", so storing one kind of login removes
    // the other. The session is stored as compact JSON with client_id first.
    EXPECT_TRUE(app::gravar_sessao_site(cofre, {"c2", "r2"}));
    EXPECT_EQ(cofre.entradas(), (std::map<std::string, std::string>{{"sessao-site", R"({"client_id":"c2","refresh_token":"r2"})"}}));
    // Deleting an entry that was never written counts as success.
    EXPECT_TRUE(app::apagar_cofre(cofre, "nunca-gravada"));
}

// A restore case: what the store holds at start, the flag passed to restaurar_sessao, whether an
// account results and how many times the window is shown.
struct CasoRestauro {
    const char* nome;
    const char* chave;  // stored "chave-api", or nullptr
    bool sessao;        // a stored "sessao-site" too
    // Passed to restaurar_sessao as is; with a good key it decides whether the window is shown.
    bool alternar;
    bool conecta;
    // The expected count of window showings after the restore.
    int janela;
};

class AppRestauro : public AppTeste, public testing::WithParamInterface<CasoRestauro> {};

// Whatever the outcome, the restore sends exactly one "estado-mudou" event with a null payload.
TEST_P(AppRestauro, AvisaAPaginaEMostraAJanelaSoQuandoPrecisa) {
    const auto& caso = GetParam();
    if (caso.chave) cofre.definir("chave-api", caso.chave);
    if (caso.sessao) cofre.definir("sessao-site", R"({"client_id":"c","refresh_token":"r"})");
    // Snapshot of the store; the restore must only read it.
    const auto antes = cofre.entradas();
    app->restaurar_sessao(caso.alternar);
    app->aguardar_tarefas();
    EXPECT_EQ(estado().conta.copiar().has_value(), caso.conecta);
    EXPECT_EQ(eventos.lista(), (std::vector<std::pair<std::string, std::string>>{{"estado-mudou", "null"}}));
    // The window is shown whenever nothing was restored, and after a good restore only when the
    // flag is set (ChaveBoa 0, ChaveBoaComAlternar 1).
    EXPECT_EQ(janela.mostradas, caso.janela);
    // Nothing stored changes, and a stored site session is tried only without a key.
    EXPECT_EQ(cofre.entradas(), antes);
    // Every request is a GET under /api/v1/. The token request "POST /oauth/token" is allowed only
    // when no key was stored, so a refused key never falls back to the site session.
    for (const auto& alvo : alvos())
        EXPECT_TRUE(alvo.starts_with("GET /api/v1/") || (!caso.chave && alvo == "POST /oauth/token")) << alvo;
    // With nothing stored, the restore sends no request at all.
    if (!caso.chave && !caso.sessao) {
        EXPECT_TRUE(duplo.requisicoes().empty());
    }
}

// The six cases cover an empty store, a good key with and without the flag, a refused key with and
// without a stored session, and a session the site refuses.
INSTANTIATE_TEST_SUITE_P(
    App, AppRestauro,
    testing::Values(CasoRestauro{"NadaGuardado", nullptr, false, false, false, 1},
                    CasoRestauro{"ChaveBoa", "kvn_boa", false, false, true, 0},
                    CasoRestauro{"ChaveBoaComAlternar", "kvn_boa", false, true, true, 1},
                    CasoRestauro{"ChaveRecusada", "kvn_revogada", false, false, false, 1},
                    CasoRestauro{"ChaveRecusadaNaoTentaSessao", "kvn_revogada", true, false, false, 1},
                    CasoRestauro{"SessaoQueOSiteRecusa", nullptr, true, false, false, 1}),
    [](const auto& info) { return std::string(info.param.nome); });

// A slow restore must not undo a connection made while it ran.
TEST_F(AppTeste, RestauroAtrasadoNaoPassaPorCimaDeQuemConectouDepois) {
    cofre.definir("chave-api", "kvn_boa");
    // The account request is held for 800 ms, long enough for the connection below to finish
    // first.
    duplo.injetar_falha(Falha{.prefixo = "/api/v1/eu", .status = 0, .lento = 800ms});
    app->restaurar_sessao(false);
    // Wait until the restore's GET /eu is on its slow way, then connect another account.
    const auto limite = std::chrono::steady_clock::now() + 10s;
    while (duplo.requisicoes().empty() && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(5ms);
    // Connecting while the restore's request is on its way. Afterwards the account, the stored key
    // and the loads all belong to "kvn_outra".
    conectar("kvn_outra");
    app->aguardar_tarefas();
    EXPECT_EQ(estado().conta.copiar()->apelido, "outra");
    EXPECT_EQ(cofre.entradas().at("chave-api"), "kvn_outra");
    EXPECT_TRUE(chamar("carregar_tudo"));
    // One showing of the window, as for a restore that ended with nothing connected.
    EXPECT_EQ(janela.mostradas, 1);  // nothing was restored
}

// The same slow restore, but with a sign-out during it: its late answer must not connect the
// account again.
TEST_F(AppTeste, RestauroAtrasadoNaoReconectaDepoisDeSair) {
    cofre.definir("chave-api", "kvn_boa");
    duplo.injetar_falha(Falha{.prefixo = "/api/v1/eu", .status = 0, .lento = 800ms});
    app->restaurar_sessao(false);
    const auto limite = std::chrono::steady_clock::now() + 10s;
    while (duplo.requisicoes().empty() && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(5ms);
    // The sign-out runs while the restore's request is still held.
    EXPECT_EQ(chamar("desconectar"), std::string("null"));
    app->aguardar_tarefas();
    EXPECT_FALSE(estado().conta.copiar());
    EXPECT_EQ(chamar("carregar_tudo"), std::unexpected(SEM_CONEXAO));
}

// ---- listings ---------------------------------------------------------------------------

struct CasoSemConexao {
    // A listing command with arguments that are valid, so the connection check is what refuses it.
    const char* comando;
    Json argumentos;
};

// Without a connection each listing fails with SEM_CONEXAO and sends nothing, but still stamps the
// last-use time.
TEST_F(AppTeste, SemConexaoNadaEEnviadoMasOUsoConta) {
    for (const auto& caso : std::vector<CasoSemConexao>{{"carregar_tudo", Json::object()},
                                                        {"carregar_notas", Json::object()},
                                                        {"links_da_pasta", {{"pasta", 7}}},
                                                        {"abrir_nota", {{"id", 1}}},
                                                        {"pacotes", Json::object()},
                                                        {"pacote", {{"identificador", "a.b"}}}}) {
        // The use time is reset to the clock's epoch, so any stamp the call makes differs from it.
        estado().ultimo_uso.guardar(app::Relogio::time_point{});
        EXPECT_EQ(chamar(caso.comando, caso.argumentos), std::unexpected(SEM_CONEXAO)) << caso.comando;
        EXPECT_NE(estado().ultimo_uso.copiar(), app::Relogio::time_point{}) << caso.comando;
    }
    EXPECT_TRUE(duplo.requisicoes().empty());
}

// With 25 favourites and one per page, loading stops at the twentieth page. That gives 1 folder
// request plus 20 page requests, or 21, and 20 favourites. Titles F100 to F124 all have three
// digits, so sorting them by name keeps their number order: the first is F100 and the last F119.
// The odd values of i put 12 of them in "Dev".
TEST_F(AppTeste, CarregarTudoParaNaVigesimaPagina) {
    const auto dev = duplo.adicionar_pasta("Dev");
    // Odd i go into "Dev" and even i stay without a folder.
    for (int i = 0; i < 25; ++i)
        duplo.adicionar_favorito({.titulo = "F" + std::to_string(100 + i), .url = "https://f" + std::to_string(i) + ".com",
                                  .pasta = i % 2 ? std::optional(dev) : std::nullopt});
    // The service answers one item per page, so each favourite costs one page request.
    duplo.definir_limite_pagina(1);
    conectar();
    duplo.limpar_requisicoes();
    const auto r = chamar("carregar_tudo");
    ASSERT_TRUE(r) << r.error();
    const Json tudo = Json::parse(*r);
    ASSERT_EQ(tudo.size(), 2u);
    EXPECT_EQ(tudo.begin().key(), "pastas");
    // The folder entry carries the count of its links, 12 here.
    EXPECT_EQ(tudo["pastas"], Json::parse(R"([{"id":)" + std::to_string(dev) + R"(,"nome":"Dev","links":12}])"));
    ASSERT_EQ(tudo["favoritos"].size(), 20u);
    EXPECT_EQ(tudo["favoritos"][0]["titulo"], "F100");
    EXPECT_EQ(tudo["favoritos"][19]["titulo"], "F119");
    const auto lista = alvos();
    // The folder list first, then pages 1 to 20 sorted by name.
    ASSERT_EQ(lista.size(), 21u);
    EXPECT_EQ(lista[0], "GET /api/v1/pastas");
    EXPECT_EQ(lista[1], "GET /api/v1/favoritos?limite=100&pagina=1&ordem=nome");
    EXPECT_EQ(lista[20], "GET /api/v1/favoritos?limite=100&pagina=20&ordem=nome");
    // The folders read went into the connection for the assistant.
    auto conexao = estado().conexao.tentar_travar();
    ASSERT_TRUE(conexao);
    ASSERT_EQ((**conexao)->pastas.size(), 1u);
    EXPECT_EQ((**conexao)->pastas[0].nome, "Dev");
}

// A folder's links stop at five pages: eight favourites at one per page give five items from five
// requests.
TEST_F(AppTeste, LinksDaPastaAteCincoPaginas) {
    const auto dev = duplo.adicionar_pasta("Dev");
    for (int i = 0; i < 8; ++i) duplo.adicionar_favorito({.titulo = "D" + std::to_string(i), .url = "https://d.com", .pasta = dev});
    duplo.adicionar_favorito({.titulo = "Solto", .url = "https://s.com"});
    // With one item per page, the count of requests equals the count of items read until the
    // limit.
    duplo.definir_limite_pagina(1);
    conectar();
    duplo.limpar_requisicoes();
    auto r = chamar("links_da_pasta", {{"pasta", dev}});
    ASSERT_TRUE(r) << r.error();
    // Five of the folder's eight links come back.
    EXPECT_EQ(Json::parse(*r).size(), 5u);
    EXPECT_EQ(alvos().size(), 5u);
    EXPECT_EQ(alvos()[0], "GET /api/v1/favoritos?limite=100&pagina=1&pasta=" + std::to_string(dev) + "&ordem=nome");
    // A null folder and a missing "pasta" member both list the favourites without a folder,
    // through the "pasta=sem-pasta" query, in one request here.
    for (const Json& sem : {Json{{"pasta", nullptr}}, Json::object()}) {
        duplo.limpar_requisicoes();
        r = chamar("links_da_pasta", sem);
        ASSERT_TRUE(r) << r.error();
        const Json lista = Json::parse(*r);
        ASSERT_EQ(lista.size(), 1u);
        EXPECT_EQ(lista[0]["titulo"], "Solto");
        EXPECT_EQ(lista[0]["pasta"], nullptr);
        EXPECT_EQ(alvos(), (std::vector<std::string>{"GET /api/v1/favoritos?limite=100&pagina=1&pasta=sem-pasta&ordem=nome"}));
    }
}

// Fourteen notes at one per page are cut to 10. Together with two other requests, one of them the
// file list, that makes 12 requests. The reply members keep the order pastas, notas, arquivos,
// uso.
TEST_F(AppTeste, CarregarNotasComArquivosEUso) {
    for (int i = 0; i < 14; ++i) duplo.adicionar_nota({.titulo = "N" + std::to_string(i), .conteudo = "texto"});
    // A ten-byte file, so "usado" is 10 against the quota of 1000.
    duplo.adicionar_arquivo({.nome = "a.pdf", .bytes = "%PDF-1.4 x"});
    duplo.definir_cota(1000);
    duplo.definir_limite_pagina(1);
    conectar();
    duplo.limpar_requisicoes();
    const auto r = chamar("carregar_notas");
    ASSERT_TRUE(r) << r.error();
    const Json notas = Json::parse(*r);
    std::vector<std::string> membros;
    for (const auto& [k, v] : notas.items()) membros.push_back(k);
    // The order of the reply members is checked, not just their presence.
    EXPECT_EQ(membros, (std::vector<std::string>{"pastas", "notas", "arquivos", "uso"}));
    EXPECT_EQ(notas["notas"].size(), 10u);
    ASSERT_EQ(notas["arquivos"].size(), 1u);
    // Use is the total size of the stored files and the quota set on the service.
    EXPECT_EQ(notas["uso"].dump(), R"({"usado":10,"cota":1000})");
    EXPECT_EQ(alvos().size(), 12u);
    EXPECT_EQ(alvos().back(), "GET /api/v1/arquivos-notas");
}

// A failing file list does not fail the notes. A 404, a 500 and a 200 of the wrong shape all give
// an empty file list and zero use. Only the 401 of a refused key fails the whole call.
TEST_F(AppTeste, ListaDeArquivosQueFalhaNaoImpedeAsNotas) {
    duplo.adicionar_nota({.titulo = "N", .conteudo = "texto"});
    duplo.adicionar_arquivo({.nome = "a.pdf", .bytes = "%PDF-1.4 x"});
    conectar();
    struct Caso {
        int status;
        const char* corpo;
        std::optional<std::string> erro;
    };
    // `erro` empty means the notes must still load; a value is the only text the call may fail
    // with.
    for (const auto& caso : {Caso{404, R"({"message":"não achei"})", std::nullopt},
                             Caso{500, R"({"message":"falha"})", std::nullopt},
                             Caso{200, R"({"data":{"x":1}})", std::nullopt},
                             Caso{401, R"({"message":"não"})", CHAVE_INVALIDA}}) {
        // Each case replaces the injected failure on the file-list path only, so the notes
        // themselves always load.
        duplo.injetar_falha(Falha{.prefixo = "/api/v1/arquivos-notas", .status = caso.status, .corpo = caso.corpo});
        const auto r = chamar("carregar_notas");
        if (caso.erro) {
            EXPECT_EQ(r, std::unexpected(*caso.erro));
            continue;
        }
        ASSERT_TRUE(r) << caso.status << ": " << r.error();
        const Json notas = Json::parse(*r);
        EXPECT_EQ(notas["notas"].size(), 1u);
        // Whatever the failure, the files come back as an empty array and not as null.
        EXPECT_EQ(notas["arquivos"], Json::array());
        EXPECT_EQ(notas["uso"].dump(), R"({"usado":0,"cota":0})");
    }
}

// Each case names a failing path, the text the page gets and how many requests were sent, which
// shows where the command stops. A 401 on the favourites comes after the folder request, so 2. A
// 403 on the folders stops at 1 and passes on the service's message. A 429 with Retry-After 7
// becomes "tente de novo em 7 s".
TEST_F(AppTeste, ErrosDoServicoViramTextos) {
    conectar();
    struct Caso {
        const char* comando;
        Json argumentos;
        Falha falha;
        std::string erro;
        std::size_t requisicoes;
    };
    // The requisicoes count in each case includes the failing request itself.
    for (const auto& caso : std::vector<Caso>{
             {"carregar_tudo", Json::object(), Falha{.prefixo = "/api/v1/favoritos", .status = 401}, CHAVE_INVALIDA, 2},
             {"carregar_tudo", Json::object(),
              Falha{.prefixo = "/api/v1/pastas", .status = 403, .corpo = R"({"message":"sem acesso às pastas"})"},
              "sem acesso às pastas", 1},
             {"carregar_notas", Json::object(), Falha{.prefixo = "/api/v1/notas", .status = 429, .retry_after = "7"},
              "muitas chamadas seguidas; tente de novo em 7 s", 2},
             {"pacotes", Json::object(), Falha{.prefixo = "/api/v1/pacotes", .status = 401}, CHAVE_INVALIDA, 1},
         }) {
        duplo.limpar_requisicoes();
        duplo.injetar_falha(caso.falha);
        EXPECT_EQ(chamar(caso.comando, caso.argumentos), std::unexpected(caso.erro)) << caso.comando;
        EXPECT_EQ(duplo.requisicoes().size(), caso.requisicoes) << caso.comando;
    }
}

// ---- notes and bundles ------------------------------------------------------------------

TEST_F(AppTeste, AbrirNotaEncerraAPendencia) {
    // `abrir_nota` costs one request. It answers like an assistant reply with "saida", "caminho"
    // and "ms", and clears a pending step when it succeeds.
    const auto pasta = duplo.adicionar_pasta("Receitas");
    const auto id = duplo.adicionar_nota({.titulo = "Bolo", .conteudo = "# Bolo\n- ovos", .pasta = pasta});
    const auto solta = duplo.adicionar_nota({.titulo = "Solta", .conteudo = "x"});
    conectar();
    pendurar_confirmacao();
    duplo.limpar_requisicoes();
    // A confirmation is pending here, and the successful open must drop it.
    auto r = chamar("abrir_nota", {{"id", id}});
    ASSERT_TRUE(r) << r.error();
    Json resposta = Json::parse(*r);
    EXPECT_EQ(alvos(), (std::vector<std::string>{"GET /api/v1/notas/" + std::to_string(id)}));
    // "ms" is the time taken and varies from run to run, so it is checked for type and then
    // removed before the text comparison.
    EXPECT_TRUE(resposta["ms"].is_number_unsigned());
    resposta.erase("ms");
    // The link is the service origin, then "/notas/" and the id; the folder appears as its id and
    // name.
    EXPECT_EQ(resposta.dump(), R"({"saida":{"tipo":"nota","titulo":"Bolo","conteudo":"# Bolo\n- ovos","link":")" +
                                   duplo.origem() + "/notas/" + std::to_string(id) + R"(","pasta":{"id":)" +
                                   std::to_string(pasta) + R"(,"nome":"Receitas"}},"caminho":"direto"})");
    // The successful open cleared the confirmation that was pending.
    EXPECT_FALSE(estado().pendente.copiar().has_value());

    // A note without a folder gives "pasta": null.
    r = chamar("abrir_nota", {{"id", solta}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(Json::parse(*r)["saida"]["pasta"], nullptr);

    // A note deleted meanwhile: the service's message, and what waited stays.
    pendurar_confirmacao();
    // A note id that does not exist gives the service's message rather than the invalid-key text,
    // and the pending step stays.
    r = chamar("abrir_nota", {{"id", 999999}});
    ASSERT_FALSE(r);
    // The service's message is passed on, so it must not be the invalid-key text.
    EXPECT_NE(r.error(), CHAVE_INVALIDA);
    EXPECT_FALSE(r.error().empty());
    EXPECT_TRUE(estado().pendente.copiar().has_value());
}

// Each bundle in the list has exactly these seven members in this order. The identifier of a
// single bundle is trimmed, including a no-break space, before it is sent.
TEST_F(AppTeste, PacotesEUmPacote) {
    duplo.adicionar_pacote({.identificador = "teste.ferramentas",
                            .favoritos = {{.titulo = "A", .url = "https://a.com", .pasta = "Dev"},
                                          {.titulo = "B", .url = "https://b.com"}}});
    conectar();
    auto r = chamar("pacotes");
    ASSERT_TRUE(r) << r.error();
    const Json lista = Json::parse(*r);
    ASSERT_TRUE(lista.is_array());
    bool achou = false;
    for (const Json& p : lista) {
        std::vector<std::string> membros;
        for (const auto& [k, v] : p.items()) membros.push_back(k);
        // The member order is checked on every bundle, including ones the account already had.
        EXPECT_EQ(membros, (std::vector<std::string>{"identificador", "descricao", "links", "sistema", "com_pastas",
                                                     "notas", "arquivos"}));
        achou |= p["identificador"] == "teste.ferramentas";
    }
    EXPECT_TRUE(achou);

    duplo.limpar_requisicoes();
    // The spaces and the no-break space around the identifier are trimmed, so the request goes to
    // the bare identifier.
    r = chamar("pacote", {{"identificador", "  teste.ferramentas\u00a0"}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(alvos(), (std::vector<std::string>{"GET /api/v1/pacotes/teste.ferramentas"}));
    // In the detail, "descricao" is null when the bundle has none, and each favourite's "pasta" is
    // its folder name or null.
    EXPECT_EQ(*r, R"({"identificador":"teste.ferramentas","descricao":null,"sistema":false,"com_pastas":false,)"
                  R"("notas":0,"arquivos":0,"links":2,"favoritos":[{"titulo":"A","url":"https://a.com","pasta":"Dev"},)"
                  R"({"titulo":"B","url":"https://b.com","pasta":null}]})");

    // An identifier of the right form that does not exist reaches the service, so its error is not
    // the form text.
    r = chamar("pacote", {{"identificador", "teste.naoexiste"}});
    ASSERT_FALSE(r);
    // The form text is kept for identifiers of the wrong shape.
    EXPECT_NE(r.error(), app::TEXTO_IDENTIFICADOR_PACOTE);
}

TEST_F(AppTeste, IdentificadorDePacoteForaDaFormaNemEsperaAConexao) {
    // Not connected, and the connection lock is taken elsewhere: the form check comes first.
    auto ocupada = estado().conexao.tentar_travar();
    // The connection lock is held here, so a command that tried to take it would wait. Answering
    // at once proves the form check comes first.
    ASSERT_TRUE(ocupada);
    const auto uso = estado().ultimo_uso.copiar();
    // The refused forms: no dot, two dots, an empty side, a space, a non-ASCII letter, and 121
    // bytes ("a." plus 119 b).
    for (const std::string& id : std::vector<std::string>{"ferramentas", "a.b.c", ".nome", "apelido.", "apelido.meu nome", "",
                                 "apelido.ação", "a." + std::string(119, 'b')}) {
        EXPECT_EQ(chamar("pacote", {{"identificador", id}}),
                  std::unexpected(std::string(app::TEXTO_IDENTIFICADOR_PACOTE)))
            << id;
    }
    // A form error does not stamp the last-use time.
    EXPECT_EQ(estado().ultimo_uso.copiar(), uso);
    // Releasing the lock lets the next call get past the form check to the connection check.
    ocupada->soltar();
    // Exactly 120 bytes of the right form goes through to the connection check.
    EXPECT_EQ(chamar("pacote", {{"identificador", "a." + std::string(118, 'b')}}), std::unexpected(SEM_CONEXAO));
}

// ---- every call answered exactly once ---------------------------------------------------

TEST_F(AppTeste, CadaComandoRespondeUmaVez) {
    // Every name is dispatched with an empty argument object. Commands with required arguments
    // answer with an argument error and the others run, and each must answer exactly once.
    conectar();
    // The calls run in no fixed order: when `cancelar_entrada` comes before `entrar_site` has
    // started, there is nothing to cancel yet and the sign-in waits for the browser. A short
    // wait lets it answer either way.
    app->definir_limites_entrada(2s, 2s);
    std::atomic<int> respostas{0};
    std::vector<std::shared_ptr<std::atomic<int>>> por_chamada;
    for (const auto& nome : NOMES) {
        // Each call gets its own counter, held by shared_ptr and captured by value, so a second
        // answer to the same call would show as a count of 2.
        auto contagem = std::make_shared<std::atomic<int>>(0);
        por_chamada.push_back(contagem);
        // Argument errors and real answers alike.
        ASSERT_TRUE(app->despachar_comando({nome, Json::object()}, [contagem, &respostas](Resultado) {
            ++*contagem;
            ++respostas;
        }));
    }
    // Waits for the worker tasks so that the counters are final.
    app->aguardar_tarefas();
    for (std::size_t i = 0; i < NOMES.size(); ++i) EXPECT_EQ(*por_chamada[i], 1) << NOMES[i];
}

// Eight threads each dispatch twelve read commands, mixed by (i + t) % 3. All 96 must be answered
// and all must succeed.
TEST_F(AppTeste, MuitasChamadasAoMesmoTempo) {
    duplo.adicionar_favorito({.titulo = "A", .url = "https://a.com"});
    conectar();
    // 8 times 12 gives the 96 answers checked at the end.
    constexpr int THREADS = 8;
    constexpr int POR_THREAD = 12;
    std::atomic<int> ok{0};
    std::atomic<int> total{0};
    {
        // std::jthread joins when the block ends, so every dispatch has been made before
        // aguardar_tarefas.
        std::vector<std::jthread> chamadores;
        for (int t = 0; t < THREADS; ++t)
            chamadores.emplace_back([&, t] {
                for (int i = 0; i < POR_THREAD; ++i) {
                    // The three commands rotate by (i + t) % 3, so each thread starts the rotation
                    // at a different command.
                    const char* comando = (i + t) % 3 == 0 ? "carregar_tudo" : (i + t) % 3 == 1 ? "estado_app" : "pacotes";
                    app->despachar_comando({comando}, [&](Resultado r) {
                        ok += r.has_value();
                        ++total;
                    });
                }
            });
    }
    app->aguardar_tarefas();
    // Every dispatch was answered, none twice or lost.
    EXPECT_EQ(total, THREADS * POR_THREAD);
    // All of them succeeded, so running at the same time made none of them fail.
    EXPECT_EQ(ok, THREADS * POR_THREAD);
}

// Closing answers every call at once: the one whose request is in flight gives it up, however
// late the service would answer, and the ones waiting for the connection stop waiting.
TEST_F(AppTeste, DestruirComChamadasEmAndamentoRespondeTodas) {
    // The load's folder request is held for 30 s. Five more loads then wait for the connection
    // that the first one holds, and destroying the application must answer all six with
    // TEXTO_FECHANDO in under 2 s.
    conectar();
    duplo.injetar_falha(Falha{.prefixo = "/api/v1/pastas", .status = 0, .lento = 30s});
    std::mutex m;
    std::vector<Resultado> respostas;
    auto guardar = [&](Resultado r) {
        std::lock_guard t(m);
        respostas.push_back(std::move(r));
    };
    app->despachar_comando({"carregar_tudo"}, guardar);
    // Three requests means the connection's two plus the load's held folder request, so the load
    // is in flight.
    const auto limite = std::chrono::steady_clock::now() + 10s;
    while (duplo.requisicoes().size() < 3 && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(5ms);
    // These wait for the connection that the first one holds.
    for (int i = 0; i < 5; ++i) app->despachar_comando({"carregar_notas"}, guardar);
    // Start of the timing of the destruction below.
    const auto inicio = std::chrono::steady_clock::now();
    // The callback captures `m` and `respostas` by reference; both live until the end of the test,
    // after the application is gone.
    app.reset();
    // Destruction must not wait for the held request, which the service would answer only after 30
    // s.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2s);
    // One in flight plus five waiting for the connection.
    ASSERT_EQ(respostas.size(), 6u);
    for (const auto& r : respostas) EXPECT_EQ(r, std::unexpected(std::string(app::TEXTO_FECHANDO)));
}

// From the quit request on, nothing new reaches the service, although the loop still runs for
// a moment and the page may still send calls: a command is answered with the closing text at
// once, a restore and the background tasks do not start, and the request in flight is given up
// without waiting for the destructor.
TEST_F(AppTeste, DepoisDoPedidoDeSaidaNadaNovoChegaAoServico) {
    // Sets up a stored key, an update check and a held load, so each path that could reach a
    // service after encerrar has something to send.
    conectar();
    cofre.definir("chave-api", "kvn_boa");
    korvane::teste::ParChaves chaves;
    korvane::teste::DuploAtualizacao atualizacoes;
    // With updates configured, the update task would have something to ask if it started.
    app->configurar_atualizacoes(atualizacoes.configuracao(chaves), nullptr);
    duplo.injetar_falha(Falha{.prefixo = "/api/v1/pastas", .status = 0, .lento = 30s});
    // The promise is held by shared_ptr because the callback is copied by value and may outlive
    // this scope's other captures.
    auto em_curso = std::make_shared<std::promise<Resultado>>();
    app->despachar_comando({"carregar_tudo"}, [em_curso](Resultado r) { em_curso->set_value(std::move(r)); });
    const auto limite = std::chrono::steady_clock::now() + 10s;
    while (duplo.requisicoes().size() < 3 && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(5ms);
    // The count of requests before the quit request; it must not grow.
    const auto enviados = duplo.requisicoes().size();

    // encerrar answers the held load at once; its future is ready within 2 s without destroying
    // the application.
    app->encerrar();
    auto resposta = em_curso->get_future();
    ASSERT_EQ(resposta.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(resposta.get(), std::unexpected(std::string(app::TEXTO_FECHANDO)));
    // Commands run on workers and in place (abrir_chaves opens the browser).
    for (const char* comando : {"carregar_tudo", "arvore", "estado_app", "conectar", "abrir_chaves"}) {
        // Filled by the callback; the check right after the dispatch shows the answer came before
        // despachar_comando returned.
        std::optional<Resultado> r;
        // Every command gets a "chave" argument so that `conectar` passes its argument check; the
        // others ignore the extra member.
        ASSERT_TRUE(app->despachar_comando({comando, {{"chave", "kvn_outra"}}}, [&r](Resultado v) { r = std::move(v); }));
        EXPECT_EQ(r, std::unexpected(std::string(app::TEXTO_FECHANDO))) << comando;  // answered in place
    }
    // A restore, an update task with no delay and a window showing, each of which must do nothing
    // after encerrar.
    app->restaurar_sessao(true);
    // The zero delay would start the update task at once if it were allowed to start.
    app->iniciar_tarefa_atualizacoes(0ms, 1ms);
    app->ao_mostrar_janela();
    app->aguardar_tarefas();
    // A short pause leaves time for anything that started wrongly to send a request.
    std::this_thread::sleep_for(100ms);
    // No new request reached the service.
    EXPECT_EQ(duplo.requisicoes().size(), enviados);
    EXPECT_TRUE(atualizacoes.pedidos().empty());
    EXPECT_TRUE(abridor.enderecos.empty());
    // The restore did not show the window.
    EXPECT_EQ(janela.mostradas, 0);
}

// ---- small rules ------------------------------------------------------------------------

// The trimming that the commands apply to typed texts (keys, names, addresses, identifiers).
TEST(AppAparar, SoEspacoUnicodeNasPontas) {
    // Only characters with the Unicode White_Space property are trimmed, and only at the ends.
    // No-break spaces between words stay, and the zero-width space, which lacks the property, is
    // kept.
    struct Caso {
        std::string entrada;
        std::string saida;
    };
    // The last case comes back unchanged, byte for byte.
    for (const auto& caso : std::vector<Caso>{{"", ""},
                                              {" \t\n\v\f\r", ""},
                                              {"\u00a0\u3000a b\u2003", "a b"},
                                              {"\u0085x\u2028\u2029\u202f\u205f\u1680", "x"},
                                              {"a\u00a0\u00a0b", "a\u00a0\u00a0b"},
                                              {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is no White_Space
                                              {"\xc2 x \xe3\x80", "\xc2 x \xe3\x80"}}) {
        // The input is printed when a case fails, to show which one it was.
        EXPECT_EQ(korvane::aparar_espacos(caso.entrada), caso.saida) << caso.entrada;
    }
}

// Four tasks loop until a stop is requested. parar must stop and join all of them, leave none
// running, and then refuse new tasks without running them.
TEST(AppTarefas, PararEsperaAsQueRodamERecusaNovas) {
    app::Tarefas tarefas;
    std::atomic<int> paradas{0};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(tarefas.lancar([&](std::stop_token parada) {
            while (!parada.stop_requested()) std::this_thread::sleep_for(1ms);
            ++paradas;
        }));
    // A task that throws is still accepted, and its exception does not upset parar or the counts.
    EXPECT_TRUE(tarefas.lancar([](std::stop_token) { throw std::runtime_error("x"); }));
    // parar requests the stop and waits, so all four increments are done when it returns.
    tarefas.parar();
    EXPECT_EQ(paradas, 4);
    EXPECT_EQ(tarefas.em_andamento(), 0u);
    bool rodou = false;
    // After parar, lancar returns false and the task never runs.
    EXPECT_FALSE(tarefas.lancar([&](std::stop_token) { rodou = true; }));
    EXPECT_FALSE(rodou);
}


// ---- typed requests, choices and given actions ------------------------------------------

const std::string SEM_IA = "Esta versão do Korvane não tem IA. Use o modo manual, ou instale a versão com IA.";

// The "saida" of a reply, after checking its path and its time.
Json saida_de(const Resultado& r) {
    // On an error the failure is recorded and a null Json is returned, so the caller's checks fail
    // instead of the test stopping.
    if (!r) {
        ADD_FAILURE() << r.error();
        return Json();
    }
    // A reply settled without the model has caminho "direto" and an unsigned "ms".
    const Json resposta = Json::parse(*r);
    EXPECT_EQ(resposta["caminho"], "direto");
    EXPECT_TRUE(resposta["ms"].is_number_unsigned());
    return resposta["saida"];
}

// True for any pending step, a choice or a confirmation.
bool tem_escolha_ou_confirmacao(app::Estado& e) { return e.pendente.copiar().has_value(); }

// This application has no AI engine. Texts the rules cannot settle fail with SEM_IA before the
// connection is checked, but the use is still stamped. The AI status stays at its default and no
// "ia-status" event is sent.
TEST_F(AppTeste, PedidoSemRegraPrecisaDaIaAntesDeTudo) {
    for (const char* texto : {"", "   ", "guarda esse site", "Receita de bolo"}) {
        estado().ultimo_uso.guardar(app::Relogio::time_point{});
        // SEM_IA comes even with no connection, so this check runs before the connection check.
        EXPECT_EQ(chamar("pedir", {{"texto", texto}}), std::unexpected(SEM_IA)) << texto;
        EXPECT_NE(estado().ultimo_uso.copiar(), app::Relogio::time_point{});
    }
    // The rules settle a lone address: then the connection is missing.
    EXPECT_EQ(chamar("pedir", {{"texto", "example.com"}}), std::unexpected(SEM_CONEXAO));
    // Asking without an engine does not move the AI status from its default.
    EXPECT_EQ(estado().ia.copiar(), app::EstadoIa{});
    EXPECT_TRUE(eventos.lista().empty()) << "nenhum ia-status";
    EXPECT_TRUE(duplo.requisicoes().empty());
}

// "Meus Favoritos!!" is settled by the rules as the full listing. It costs one page request, and
// the list it returns drops the confirmation that was pending.
TEST_F(AppTeste, PedidoPelaRegraCustaSoOQueAListagemPede) {
    duplo.adicionar_favorito({.titulo = "Bolo", .url = "https://bolo.example"});
    duplo.adicionar_favorito({.titulo = "Cenoura", .url = "https://cenoura.example"});
    conectar();
    pendurar_confirmacao();
    duplo.limpar_requisicoes();
    // The trailing punctuation does not stop the rule from matching.
    const Json saida = saida_de(chamar("pedir", {{"texto", "Meus Favoritos!!"}}));
    EXPECT_EQ(saida["tipo"], "favoritos");
    EXPECT_EQ(saida["titulo"], "Todos os favoritos (2)");
    EXPECT_EQ(alvos(), std::vector<std::string>{"GET /api/v1/favoritos?limite=100&pagina=1&ordem=nome"});
    // A list reply replaces the confirmation that was pending, so nothing is left to confirm.
    EXPECT_FALSE(tem_escolha_ou_confirmacao(estado())) << "uma lista fecha a confirmação aberta";

    // A search with no match; the trailing "?" is absent from the echoed query.
    const Json busca = saida_de(chamar("pedir", {{"texto", "Bolo Cenoura?"}}));
    EXPECT_EQ(busca["titulo"], "Nada encontrado para \"Bolo Cenoura\"");
}

// A lone link is answered with a confirmation that quotes the address. Only reads are sent, and
// the write waits in the pending slot.
TEST_F(AppTeste, PedidoComUmLinkSoLeEDeixaAGravacaoParaConfirmar) {
    conectar();
    duplo.limpar_requisicoes();
    // A closed local port: the title fetch fails at once and the site's host is the title.
    const Json saida = saida_de(chamar("pedir", {{"texto", "http://127.0.0.1:9/pagina"}}));
    // A lone link leads to a confirmation, not to a write.
    ASSERT_EQ(saida["tipo"], "confirmar") << saida.dump();
    EXPECT_NE(saida["pergunta"].get<std::string>().find("http://127.0.0.1:9/pagina"), std::string::npos);
    EXPECT_TRUE(tem_escolha_ou_confirmacao(estado()));
    // The request log holds only reads, so the link was not saved.
    for (const auto& alvo : alvos()) EXPECT_TRUE(alvo.starts_with("GET ")) << alvo;
}

// Whether the request fails for lack of the model or because of a refused key, the confirmation
// that was pending stays.
TEST_F(AppTeste, PedidoQueFalhaDeixaOQueEsperava) {
    conectar();
    pendurar_confirmacao();
    EXPECT_EQ(chamar("pedir", {{"texto", "acha google"}}), std::unexpected(SEM_IA));
    // The 401 failure is injected with no path prefix, and the call gives the invalid-key text.
    duplo.injetar_falha(Falha{.status = 401, .corpo = R"({"message":"x"})"});
    EXPECT_EQ(chamar("pedir", {{"texto", "receita"}}), std::unexpected(CHAVE_INVALIDA));
    EXPECT_TRUE(tem_escolha_ou_confirmacao(estado()));
}

// precisa_ia answers "true" or "false" as JSON text and sends nothing. "receita bolo" is settled
// by the rules while "receita de bolo" is not.
TEST_F(AppTeste, PrecisaIaSoQuandoAsRegrasNaoResolvem) {
    for (const auto& [texto, precisa] : std::vector<std::pair<std::string, bool>>{
             {"", true}, {"https://exemplo.com", false}, {"acha google", true}, {"meus favoritos", false},
             {"receita bolo", false}, {"receita de bolo", true}}) {
        // The answer is the JSON text of a bool.
        EXPECT_EQ(chamar("precisa_ia", {{"texto", texto}}), precisa ? "true" : "false") << texto;
    }
    // Asking whether the model is needed sends no request.
    EXPECT_TRUE(duplo.requisicoes().empty());
}

// Writing kinds refuse through `executar` with "Ação não permitida.". They send nothing, still
// stamp the use and keep what was pending. The seven reading kinds run.
TEST_F(AppTeste, ExecutarRecusaOsTiposQueEscrevem) {
    conectar();
    pendurar_confirmacao();
    duplo.limpar_requisicoes();
    // Walks every action kind by index.
    for (std::size_t i = 0; i < korvane::QUANTIDADE_TIPOS_ACAO; ++i) {
        const auto tipo = static_cast<korvane::TipoAcao>(i);
        // Index ranges 3–9 and 13–17 pick the writing kinds; the others are the seven reading
        // kinds run further down.
        const bool escreve = (i >= 3 && i <= 9) || (i >= 13 && i <= 17);
        if (!escreve) continue;
        estado().ultimo_uso.guardar(app::Relogio::time_point{});
        // The kind's text name, as the reader takes it in the "acao" member.
        const std::string nome(korvane::texto_tipo_acao(tipo));
        EXPECT_EQ(chamar("executar", {{"acao", {{"acao", nome}}}}), std::unexpected(std::string("Ação não permitida.")))
            << nome;
        EXPECT_NE(estado().ultimo_uso.copiar(), app::Relogio::time_point{});
    }
    EXPECT_TRUE(duplo.requisicoes().empty());
    EXPECT_TRUE(tem_escolha_ou_confirmacao(estado()));

    // The read-only kinds run, and their reply replaces what waited.
    for (const char* tipo : {"buscar", "listar", "listar_pastas", "listar_notas", "buscar_notas", "ver_nota", "nao_entendi"}) {
        // Each reading kind answers with an object, and together they clear the confirmation that
        // was pending.
        const Json saida = saida_de(chamar("executar", {{"acao", {{"acao", tipo}}}}));
        EXPECT_TRUE(saida.is_object()) << tipo;
    }
    // Running the reading kinds cleared the confirmation.
    EXPECT_FALSE(tem_escolha_ou_confirmacao(estado()));
    // The account has no notes, so the note listing gives its empty title.
    EXPECT_EQ(saida_de(chamar("executar", {{"acao", {{"acao", "listar_notas"}}}}))["titulo"], "Você ainda não tem notas");
}

// A reading action still needs a connection.
TEST_F(AppTeste, ExecutarSemConexao) {
    EXPECT_EQ(chamar("executar", {{"acao", {{"acao", "nao_entendi"}}}}), std::unexpected(SEM_CONEXAO));
}

// Two notes match "viagem", so `ver_nota` asks for a choice. `escolher` with index 1 opens the
// second item. A choice past the end empties the slot, so even index 0 then finds nothing.
TEST_F(AppTeste, EscolhaContinuadaPeloIndice) {
    duplo.adicionar_nota({.titulo = "Viagem à praia", .conteudo = "sol"});
    duplo.adicionar_nota({.titulo = "Viagem ao campo", .conteudo = "vaca"});
    conectar();
    const Json acao = {{"acao", "ver_nota"}, {"nota_busca", "viagem"}};
    // Two matching notes lead to a choice instead of opening one.
    Json saida = saida_de(chamar("executar", {{"acao", acao}}));
    ASSERT_EQ(saida["tipo"], "escolher_nota");
    ASSERT_EQ(saida["itens"].size(), 2u);
    const std::string segunda = saida["itens"][1]["titulo"];

    // Index 1 picks the second item of the list that was offered.
    saida = saida_de(chamar("escolher", {{"indice", 1}}));
    EXPECT_EQ(saida["tipo"], "nota");
    EXPECT_EQ(saida["titulo"], segunda);

    // Past the end: nothing, and the slot is emptied all the same.
    saida_de(chamar("executar", {{"acao", acao}}));
    // Index 2 is past the end of the two items.
    EXPECT_EQ(chamar("escolher", {{"indice", 2}}), std::unexpected(std::string("Nada para escolher.")));
    // The failed choice emptied the slot, so even a valid index now finds nothing.
    EXPECT_EQ(chamar("escolher", {{"indice", 0}}), std::unexpected(std::string("Nada para escolher.")));

    // An edit of the chosen note would need the model: its text, and the choice is gone.
    const Json editar = {{"acao", "editar_nota"}, {"nota_busca", "viagem"}, {"nota_instrucao", "deixa formal"}};
    // A fresh choice so that its action can be swapped below.
    saida_de(chamar("executar", {{"acao", {{"acao", "ver_nota"}, {"nota_busca", "viagem"}}}}));
    // Parses the edit action so it can replace the action kept in the choice.
    korvane::Acao acao_editar = *korvane::ler_acao(editar);
    // tomar removes the step; after its action is changed it is stored again.
    auto pendente = estado().pendente.tomar();
    ASSERT_TRUE(pendente);
    // The pending choice now carries the edit, which would need the model once a note is chosen.
    std::get<Pendente::EscolherNota>(pendente->passo).acao = acao_editar;
    estado().pendente.guardar(std::move(pendente));
    // Without the model the choice fails with SEM_IA and is dropped all the same.
    EXPECT_EQ(chamar("escolher", {{"indice", 0}}), std::unexpected(SEM_IA));
    EXPECT_FALSE(tem_escolha_ou_confirmacao(estado()));
}

// Choosing the favourite of a pending delete only sets up a confirmation and writes nothing. With
// a confirmation waiting, `escolher` finds nothing and drops the confirmation too, so `confirmar`
// has nothing left.
TEST_F(AppTeste, EscolhaDeFavoritoDeixaAConfirmacao) {
    const auto id = duplo.adicionar_favorito({.titulo = "Banco", .url = "https://banco.example"});
    conectar();
    korvane::Favorito banco;
    banco.id = id;
    banco.titulo = "Banco";
    korvane::Acao excluir;
    excluir.acao = korvane::TipoAcao::excluir;
    // The choice is tagged with the current generation so that tomar_pendente accepts it.
    estado().pendente.guardar(Pendente{Pendente::EscolherFavorito{excluir, {banco}}, estado().geracao.load()});
    duplo.limpar_requisicoes();
    // Index 0 picks the one favourite offered.
    const Json saida = saida_de(chamar("escolher", {{"indice", 0}}));
    EXPECT_EQ(saida["tipo"], "confirmar");
    // Making the choice writes nothing; the delete waits for confirmation.
    EXPECT_TRUE(duplo.requisicoes().empty()) << "a escolha não escreve";
    const auto fica = estado().pendente.copiar();
    ASSERT_TRUE(fica);
    EXPECT_TRUE(std::holds_alternative<Pendente::Confirmar>(fica->passo));

    // A write waiting instead of a choice: nothing to choose, and the write is dropped.
    EXPECT_EQ(chamar("escolher", {{"indice", 0}}), std::unexpected(std::string("Nada para escolher.")));
    // The failed choice also dropped the confirmation that waited.
    EXPECT_EQ(chamar("confirmar"), std::unexpected(std::string("Nada para confirmar.")));
}

// Without a connection a choice fails with SEM_CONEXAO and is lost. An argument error changes
// nothing, because it is refused before the body runs.
TEST_F(AppTeste, EscolhaSemConexaoSePerde) {
    korvane::Acao excluir;
    excluir.acao = korvane::TipoAcao::excluir;
    estado().pendente.guardar(Pendente{Pendente::EscolherFavorito{excluir, {korvane::Favorito{}}}, estado().geracao.load()});
    // The connection check consumes the choice.
    EXPECT_EQ(chamar("escolher", {{"indice", 0}}), std::unexpected(SEM_CONEXAO));
    EXPECT_FALSE(tem_escolha_ou_confirmacao(estado()));
    // An argument error changes nothing.
    estado().pendente.guardar(Pendente{Pendente::EscolherFavorito{excluir, {korvane::Favorito{}}}, estado().geracao.load()});
    // A fractional index is refused as an argument error, before the body would take the choice.
    EXPECT_FALSE(chamar("escolher", {{"indice", 1.5}}));
    EXPECT_TRUE(tem_escolha_ou_confirmacao(estado()));
}

// ---- the local AI engine ----------------------------------------------------------------

TEST_F(AppTeste, VigiaParaOMotorSoDepoisDeDezMinutosSemUso) {
    // One clock reading serves as the base of every idle check below.
    const auto agora = app::Relogio::now();
    // The last use is exactly LIMITE_OCIOSO before `agora`.
    estado().ultimo_uso.guardar(agora - app::LIMITE_OCIOSO);
    // No engine: nothing to stop, no event, whatever the idle time.
    EXPECT_FALSE(app::verificar_ociosidade(estado(), eventos, agora + 1h, {}));

    (**estado().motor_ia.travar({})) = korvane::MotorIa{};
    EXPECT_FALSE(app::verificar_ociosidade(estado(), eventos, agora, {})) << "exatamente 600 s não é ocioso";
    EXPECT_TRUE((**estado().motor_ia.travar({})).has_value());
    EXPECT_TRUE(eventos.lista().empty());

    // A connection is made so that its chat client can be seen cleared too.
    conectar();
    (**estado().conexao.travar({}))->cliente_ia = korvane::ClienteIa{};
    estado().ultimo_uso.guardar(agora - app::LIMITE_OCIOSO);
    // Past the limit the check stops the engine and drops the connection's chat client. It returns
    // true and sends an "ia-status" event with "desligada".
    EXPECT_TRUE(app::verificar_ociosidade(estado(), eventos, agora + 1ns, {}));
    EXPECT_FALSE((**estado().motor_ia.travar({})).has_value());
    EXPECT_FALSE((**estado().conexao.travar({}))->cliente_ia.has_value());
    ASSERT_FALSE(eventos.lista().empty());
    // The last event reports the engine turned off.
    EXPECT_EQ(eventos.lista().back(),
              (std::pair<std::string, std::string>{"ia-status", R"({"status":"desligada","erro":null})"}));
}

// Showing the window, even three times, does not start the AI. parar_ia with nothing running sends
// no event and leaves the status at its default.
TEST_F(AppTeste, MostrarAJanelaNaoLigaNada) {
    // Three showings in a row, checked together after the tasks finish.
    for (int i = 0; i < 3; ++i) app->ao_mostrar_janela();
    app->aguardar_tarefas();
    // Stopping an AI that never ran sends no event.
    app->parar_ia({});
    EXPECT_EQ(estado().ia.copiar(), app::EstadoIa{});
    EXPECT_FALSE((**estado().motor_ia.travar({})).has_value());
    EXPECT_TRUE(eventos.lista().empty());
}

// ---- the assistant's folder steps, with a stand-in model ----------------------------------

// The command layer with a running engine whose chat client talks to the stand-in model
// server, as the harness's --modelo gives it.
class AppComModelo : public AppTeste {
protected:
    // Rebuilds the application with an engine factory. The factory makes a chat client on the
    // model server's origin, so `pedir` goes through the model.
    AppComModelo() {
        // The factory ignores its stop token and always succeeds.
        const auto motor = [origem = modelo.origem()](std::stop_token) -> std::expected<korvane::MotorIa, korvane::ErroIa> {
            return korvane::MotorIa{korvane::criar_cliente_ia(origem, std::nullopt)};
        };
        app = std::make_unique<Aplicacao>(portas, duplo.origem(), motor);
    }
    // The engine started, then the account connected.
    void comecar() {
        // Waits for the engine to start before connecting, so the first request already goes
        // through the model.
        app->iniciar_ia();
        app->aguardar_tarefas();
        conectar();
    }
    // The model reads `texto` as `acao`.
    void ensinar(const std::string& texto, Json acao) {
        // A model request whose text contains `texto` is answered with `acao` as its JSON content.
        modelo.adicionar_regra(RespostaModelo{.contem = texto, .conteudo = acao.dump()});
    }
    // Unlike saida_de, this expects caminho "ia", so the reply must have come through the model.
    Json pedir(const std::string& texto) {
        const auto r = chamar("pedir", {{"texto", texto}});
        EXPECT_TRUE(r) << r.error();
        if (!r) return Json::object();
        const Json resposta = Json::parse(*r);
        // "ia" shows the reply came through the model, not the rules.
        EXPECT_EQ(resposta["caminho"], "ia");
        return resposta["saida"];
    }
    // The action of a pending confirmation, or nullopt when nothing or a choice is pending.
    std::optional<app::AcaoPendente> pendente_agora() {
        const auto p = estado().pendente.copiar();
        if (!p) return std::nullopt;
        // Only a Confirmar step yields an action.
        if (const auto* c = std::get_if<Pendente::Confirmar>(&p->passo)) return c->acao;
        return std::nullopt;
    }

    // The model server the engine talks to; its rules and its log of received requests are used by
    // the tests.
    korvane::teste::DuploModelo modelo;
};

// After a folder write of the tree (or of the notes), which leaves the kept folder list out of
// date or empty, the assistant's folder steps load it again before they look a name up: a
// rename, the creation of a name the account has, a move to a folder by name (chosen at once or
// after a choice) and the folder names given to the model all see the folder as it is.
TEST_F(AppComModelo, PassosDePastaVeemAsPastasDepoisDeUmaEscrita) {
    // Three favourites and one folder. Two titles contain "Receita", so the move by "receita"
    // needs a choice.
    const std::uint64_t cozinha = duplo.adicionar_pasta("Cozinha");
    const std::uint64_t bolo = duplo.adicionar_favorito({.titulo = "Bolo", .url = "https://bolo.example/"});
    duplo.adicionar_favorito({.titulo = "Receita A", .url = "https://a.example/"});
    duplo.adicionar_favorito({.titulo = "Receita B", .url = "https://b.example/"});
    comecar();
    // The folder's id in the service's account by name, or 0 with a failure recorded when no
    // folder has that name.
    const auto pasta_chamada = [&](std::string_view nome) {
        const auto p = duplo.conta().pasta(nome);
        EXPECT_NE(p, nullptr) << nome;
        return p ? p->id : 0;
    };
    // Writes through the tree commands, which change the folders without going through the
    // assistant.
    const auto escrever_na_arvore = [&](const char* comando, Json args) { ASSERT_TRUE(chamar(comando, std::move(args))); };

    // Each taught phrase is part of a request sent below, so the model answers that request with
    // the matching action.
    ensinar("o nome da pasta receitas", {{"acao", "renomear_pasta"}, {"pasta", "Receitas"}, {"pasta_nova_nome", "Pratos"}});
    ensinar("uma pasta chamada viagens", {{"acao", "criar_pasta"}, {"pasta", "Viagens"}});
    ensinar("o nome da pasta estudos", {{"acao", "renomear_pasta"}, {"pasta", "Estudos"}, {"pasta_nova_nome", "Aulas"}});
    ensinar("o bolo para a pasta lanches", {{"acao", "mover"}, {"busca", "bolo"}, {"pasta", "Lanches"}});
    ensinar("a receita para a pasta sobremesas", {{"acao", "mover"}, {"busca", "receita"}, {"pasta", "Sobremesas"}});
    // A listing whose request should carry the current folder names to the model.
    ensinar("quais filmes eu guardei ali", {{"acao", "listar_pastas"}});

    {
        SCOPED_TRACE("renomear");
        // Cozinha becomes Receitas through the tree. The assistant's rename must then find
        // Receitas and keep Cozinha's id.
        escrever_na_arvore("pasta_renomear", {{"id", cozinha}, {"nome", "Receitas"}});
        // Asks the assistant to rename the folder by its new name.
        pedir("por favor troca o nome da pasta receitas para pratos");
        // The pending rename carries Cozinha's id with the name Receitas and the new name Pratos.
        EXPECT_EQ(pendente_agora(), app::AcaoPendente(korvane::pendente::RenomearPasta{{cozinha, "Receitas", 0}, "Pratos"}));
    }
    {
        SCOPED_TRACE("criar o que já existe");
        // Once "Viagens" exists, asking to create it gives a message instead of a pending
        // creation.
        escrever_na_arvore("pasta_criar", {{"nome", "Viagens"}});
        // The reply is a plain message and nothing is left to confirm.
        EXPECT_EQ(pedir("por favor cria uma pasta chamada viagens para mim"),
                  Json({{"tipo", "mensagem"}, {"texto", "Você já tem a pasta \"Viagens\"."}}));
    }
    {
        SCOPED_TRACE("renomear depois de uma pasta de notas");
        // A note folder is created through a manual operation and confirmed. The assistant must
        // then find it by name.
        ASSERT_TRUE(chamar("manual", {{"op", {{"op", "criar_pasta_nota"}, {"nome", "Estudos"}}}}));
        // The manual operation stays pending until it is confirmed.
        ASSERT_TRUE(chamar("confirmar"));
        pedir("por favor troca o nome da pasta estudos para aulas");
        // The id is looked up by name because the service chose it.
        EXPECT_EQ(pendente_agora(), app::AcaoPendente(korvane::pendente::RenomearPasta{
                                        {pasta_chamada("Estudos"), "Estudos", 0}, "Aulas"}));
    }
    {
        SCOPED_TRACE("mover para uma pasta por nome");
        // A move to a folder created just before. The pending edit carries the new folder's id as
        // text, its name, and `nova` false because the folder already exists.
        escrever_na_arvore("pasta_criar", {{"nome", "Lanches"}});
        pedir("por favor move o bolo para a pasta lanches");
        const auto espera = pendente_agora();
        ASSERT_TRUE(espera);
        // A move is kept as a link edit.
        const auto& editar = std::get<korvane::pendente::EditarLink>(*espera);
        EXPECT_EQ(editar.favorito.id, bolo);
        // The folder id is held as text in the edit's data.
        EXPECT_EQ(editar.dados.pasta, std::to_string(pasta_chamada("Lanches")));
        EXPECT_EQ(editar.nome_pasta, "Lanches");
        // False: the move needs no folder creation.
        EXPECT_FALSE(editar.nova);
    }
    {
        SCOPED_TRACE("mover depois de uma escolha");
        // Two favourites match "receita", so the move first asks for a choice.
        EXPECT_EQ(pedir("por favor move a receita para a pasta sobremesas")["tipo"], "escolher");
        // The folder is created between the choice being offered and being made. The move must
        // still find it, with its id.
        escrever_na_arvore("pasta_criar", {{"nome", "Sobremesas"}});
        // The choice is made after the folder write.
        ASSERT_TRUE(chamar("escolher", {{"indice", 0}}));
        const auto espera = pendente_agora();
        ASSERT_TRUE(espera);
        const auto& editar = std::get<korvane::pendente::EditarLink>(*espera);
        EXPECT_EQ(editar.dados.pasta, std::to_string(pasta_chamada("Sobremesas")));
        EXPECT_EQ(editar.nome_pasta, "Sobremesas");
        EXPECT_FALSE(editar.nova);
    }
    {
        SCOPED_TRACE("nomes dados ao modelo");
        // The folder created just before must appear in the request body sent to the model.
        escrever_na_arvore("pasta_criar", {{"nome", "Filmes de 2026"}});
        pedir("quais filmes eu guardei ali na semana passada");
        std::string corpo;
        for (const auto& r : modelo.requisicoes())
            if (r.corpo.find("quais filmes eu guardei ali") != std::string::npos) corpo = r.corpo;
        // The body of the matching request names the new folder.
        EXPECT_NE(corpo.find("Filmes de 2026"), std::string::npos);
    }
}

}  // namespace

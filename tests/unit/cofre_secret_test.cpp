// The credential store on a real Secret Service, and the in-memory store that the other tests use.
//
// The CofreSecret cases write into the default keyring of the D-Bus session they run in, so they
// run only when KORVANE_COFRE_REAL=1 says that session and its keyring are throwaway ones;
// scripts/test makes such a session (dbus-run-session, a temporary HOME, gnome-keyring-daemon
// unlocked with a test password, no display). With that variable a store that cannot be reached
// fails the tests instead of skipping them; without it they skip.
// CofreSecretTrancado locks that keyring and cannot unlock it again (there is no prompter): it
// also needs KORVANE_COFRE_TRANCAR=1 and runs on its own, after the others.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "korvane/app/cofre_memoria.hpp"
#include "korvane/app/cofre_secret.hpp"

namespace {

using korvane::app::Cofre;
using korvane::app::CofreMemoria;
using CofreDoSistema = korvane::app::CofreSecret;
using namespace std::string_literals;

// Only the exact text "1" switches a variable on; "true", "yes" or "01" leave it off, just as an
// unset variable does.
bool variavel_ligada(const char* nome) {
    const char* v = std::getenv(nome);
    return v != nullptr && std::string_view(v) == "1";
}

// Maps the two failure kinds to the words that the expected texts below contain, such as "falha
// abrir: ...".
const char* nome_falha(Cofre::Falha f) { return f == Cofre::Falha::abrir ? "abrir" : "gravar"; }

template <typename T>
std::string resultado(const std::expected<T, Cofre::Erro>& r) {
    // Turns a result into one text so a single EXPECT_EQ checks both its kind and its description:
    // "ok" on success, otherwise "falha <kind>: <description>".
    return r ? "ok"s : "falha "s + nome_falha(r.error().falha) + ": " + r.error().descricao;
}

// What a read gave, as one comparable text.
std::string lido(const std::expected<std::optional<std::string>, Cofre::Erro>& r) {
    // A failed read reuses resultado's text, so a locked store shows "falha abrir: ..." and cannot
    // pass for an absent entry.
    if (!r) return resultado(r);
    // Tells a present value from an absent one. An empty stored string gives "valor " and not
    // "ausente".
    return *r ? "valor " + **r : "ausente"s;
}
// Builds the text lido gives for a present value, so the expected side of a comparison is spelled
// the same way.
std::string valor(const std::string& v) { return "valor " + v; }

// --- Looking at the keyring on our own, without CofreSecret -----------------------------------

template <typename T, void (*liberar)(T*)>
struct Libera {
    // Deleter that calls the matching GLib or libsecret free function, so each handle below is
    // released on every return path, ASSERT exits included.
    void operator()(T* p) const { liberar(p); }
};
// Takes a gpointer so it fits the void-typed Libera used for both SecretService and
// SecretCollection; each unique_ptr passes its pointer in as void*.
void solta_objeto(gpointer p) { g_object_unref(p); }
void solta_erro(GError* e) { g_error_free(e); }
void solta_tabela(GHashTable* t) { g_hash_table_unref(t); }
void solta_valor(SecretValue* v) { secret_value_unref(v); }
using Servico = std::unique_ptr<SecretService, Libera<void, solta_objeto>>;
using Colecao = std::unique_ptr<SecretCollection, Libera<void, solta_objeto>>;
using ErroG = std::unique_ptr<GError, Libera<GError, solta_erro>>;
using Tabela = std::unique_ptr<GHashTable, Libera<GHashTable, solta_tabela>>;
using Valor = std::unique_ptr<SecretValue, Libera<SecretValue, solta_valor>>;

// Matches on the attributes alone, whatever schema name the item was written with.
const SecretSchema esquema_livre = {
    "korvane.teste",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// One keyring item as the tests see it through libsecret directly, apart from the store under
// test.
struct ItemVisto {
    std::string rotulo;
    std::string caminho;
    bool trancado;
    // No secret is loaded for a locked item, so a std::nullopt here sets a locked item apart from
    // one holding an empty secret.
    std::optional<std::string> segredo;  // absent while locked
};

// Every item with these attributes, without unlocking anything.
std::vector<ItemVisto> itens(const std::string& servico, const std::string& entrada) {
    // The table gets no destroy functions, so it owns neither keys nor values. The strings only
    // have to outlive the search, which they do as caller references.
    Tabela attrs{g_hash_table_new(g_str_hash, g_str_equal)};
    g_hash_table_insert(attrs.get(), const_cast<char*>("service"), const_cast<char*>(servico.c_str()));
    g_hash_table_insert(attrs.get(), const_cast<char*>("account"), const_cast<char*>(entrada.c_str()));
    GError* bruto = nullptr;
    // SECRET_SEARCH_ALL returns every match, so a duplicate left by an overwrite is counted.
    // Without an unlock flag, locked items come back still locked.
    GList* lista = secret_service_search_sync(nullptr, &esquema_livre, attrs.get(),
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                              nullptr, &bruto);
    ErroG erro{bruto};
    // The message is streamed only when the expectation fails, that is only when erro holds a
    // GError.
    EXPECT_FALSE(erro) << "busca no chaveiro: " << erro->message;
    std::vector<ItemVisto> vistos;
    for (GList* i = lista; i != nullptr; i = i->next) {
        auto* item = SECRET_ITEM(i->data);
        ItemVisto visto;
        // The label is a newly allocated copy that may be null; it is copied into a std::string
        // and then freed.
        char* rotulo = secret_item_get_label(item);
        visto.rotulo = rotulo != nullptr ? rotulo : "";
        g_free(rotulo);
        // The D-Bus object path lets a test check which collection the item lives in, by its
        // prefix.
        visto.caminho = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        visto.trancado = secret_item_get_locked(item);
        // Null when no secret was loaded, for example for a locked item. Valor releases the value
        // at the end of the if.
        if (Valor v{secret_item_get_secret(item)}) {
            gsize n = 0;
            const gchar* dados = secret_value_get(v.get(), &n);
            // Built with an explicit length so embedded NULs and non-text bytes survive.
            visto.segredo = std::string(dados, n);
        }
        vistos.push_back(std::move(visto));
    }
    // Releases each item's reference along with the list.
    g_list_free_full(lista, g_object_unref);
    return vistos;
}

// Opens the Secret Service with a session. On failure it returns null and leaves the GError text
// in motivo for the caller's message.
Servico servico_aberto(std::string& motivo) {
    GError* bruto = nullptr;
    Servico s{secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &bruto)};
    ErroG erro{bruto};
    if (erro) motivo = erro->message;
    return s;
}

// Resolves the "default" alias to its collection, or returns null when the service cannot be
// opened.
Colecao colecao_padrao() {
    std::string motivo;
    Servico s = servico_aberto(motivo);
    if (!s) return nullptr;
    GError* bruto = nullptr;
    Colecao c{secret_collection_for_alias_sync(s.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
                                               &bruto)};
    ErroG erro{bruto};
    EXPECT_FALSE(erro) << erro->message;
    return c;
}

// --- Against the real service ------------------------------------------------------------------

class CofreSecret : public testing::Test {
protected:
    // The guard runs before any keyring access. When the variable is set, an unreachable service
    // is a failure, not a skip.
    void SetUp() override {
        if (!variavel_ligada("KORVANE_COFRE_REAL")) {
            GTEST_SKIP() << "escreve no chaveiro desta sessão D-Bus; só roda com KORVANE_COFRE_REAL=1 numa sessão "
                            "descartável (scripts/test monta uma)";
        }
        std::string motivo;
        if (!servico_aberto(motivo)) FAIL() << "Secret Service inalcançável: " << motivo;
    }

    // Deletes every name handed out by entrada, including those of tests that stopped early. The
    // results are discarded because an entry may already be gone.
    void TearDown() override {
        for (const auto& e : usadas_) (void)cofre_.apagar(e);
    }

    // A test entry name, deleted at the end of the test.
    std::string entrada(const std::string& nome) {
        // The "teste-" prefix keeps test entries apart from real names. Each name is recorded
        // before use so TearDown removes it.
        usadas_.push_back("teste-" + nome);
        return usadas_.back();
    }

    CofreDoSistema cofre_;
    std::vector<std::string> usadas_;
};

// Write, read, overwrite, read again, then delete, checking the keyring itself after the overwrite
// and after the delete.
TEST_F(CofreSecret, GravaLeSobrescreveEApaga) {
    const auto e = entrada("ciclo");
    ASSERT_EQ(resultado(cofre_.gravar(e, "primeiro")), "ok");
    EXPECT_EQ(lido(cofre_.ler(e)), valor("primeiro"));

    ASSERT_EQ(resultado(cofre_.gravar(e, "segundo")), "ok");
    EXPECT_EQ(lido(cofre_.ler(e)), valor("segundo"));
    // An overwrite must replace the item in place, so exactly one item carries this service and
    // entry.
    EXPECT_EQ(itens(std::string(CofreDoSistema::servico), e).size(), 1U) << "sobrescrever deixou uma cópia";

    ASSERT_EQ(resultado(cofre_.apagar(e)), "ok");
    EXPECT_EQ(lido(cofre_.ler(e)), "ausente");
    // The delete removes the item itself, not just its value.
    EXPECT_TRUE(itens(std::string(CofreDoSistema::servico), e).empty());
}

// A name that was never written reads as absent, and deleting it is not an error.
TEST_F(CofreSecret, EntradaAusenteLeNadaEApagaSemErro) {
    const auto e = entrada("nunca-gravada");
    EXPECT_EQ(lido(cofre_.ler(e)), "ausente");
    EXPECT_EQ(resultado(cofre_.apagar(e)), "ok");
}

// Deleting one entry leaves a second entry, written under the same service, untouched.
TEST_F(CofreSecret, EntradasSaoIndependentes) {
    const auto a = entrada("chave-a");
    const auto b = entrada("chave-b");
    ASSERT_EQ(resultado(cofre_.gravar(a, "valor-a")), "ok");
    ASSERT_EQ(resultado(cofre_.gravar(b, "valor-b")), "ok");
    EXPECT_EQ(lido(cofre_.ler(a)), valor("valor-a"));

    ASSERT_EQ(resultado(cofre_.apagar(a)), "ok");
    EXPECT_EQ(lido(cofre_.ler(a)), "ausente");
    EXPECT_EQ(lido(cofre_.ler(b)), valor("valor-b"));
}

// Each value must come back byte for byte: multibyte UTF-8 with CR/LF, JSON, an empty string, an
// embedded NUL and a 20000-byte string.
TEST_F(CofreSecret, ValorVoltaByteAByte) {
    struct Caso {
        const char* nome;
        std::string valor;
    };
    // The "s" suffix on the NUL case keeps both halves; a plain literal would stop at the NUL.
    const Caso casos[] = {
        {"acentos-e-quebras", "ação\nçé ✓ 日本\r\n"},
        {"sessao-json", R"({"client_id":"c-1","refresh_token":"r-1"})"},
        {"vazio", ""},
        {"nul-no-meio", "antes\0depois"s},
        {"longo", std::string(20000, 'k')},
    };
    // SCOPED_TRACE labels any failure with the case name, since all the cases share one loop.
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const auto e = entrada(caso.nome);
        ASSERT_EQ(resultado(cofre_.gravar(e, caso.valor)), "ok");
        EXPECT_EQ(lido(cofre_.ler(e)), valor(caso.valor));
    }
    const auto e = entrada("vista-sem-ponteiro");
    // A default-constructed string_view has a null data pointer. Writing it must still store an
    // empty value, which then reads back as valor("").
    ASSERT_EQ(resultado(cofre_.gravar(e, std::string_view{})), "ok");
    EXPECT_EQ(lido(cofre_.ler(e)), valor(""));
}

// Checks where the item lands: the service attribute, the label format, the secret, and a path
// inside the default collection.
TEST_F(CofreSecret, GuardaNaColecaoPadraoSobONomeDoServico) {
    const auto e = entrada("onde");
    ASSERT_EQ(resultado(cofre_.gravar(e, "valor")), "ok");

    // The service name is spelled out literally here, so a change to CofreSecret::servico would
    // fail this test.
    const auto vistos = itens("com.korvaneapp.desktop", e);
    ASSERT_EQ(vistos.size(), 1U);
    EXPECT_EQ(vistos[0].rotulo, "Korvane Pluma (teste-onde)");
    EXPECT_EQ(vistos[0].segredo, std::optional<std::string>("valor"));
    Colecao padrao = colecao_padrao();
    ASSERT_TRUE(padrao);
    // Item paths are the collection's path plus "/" and a child segment. The trailing "/" keeps a
    // collection whose path merely begins with the same text from matching.
    const std::string prefixo = g_dbus_proxy_get_object_path(G_DBUS_PROXY(padrao.get())) + "/"s;
    EXPECT_TRUE(vistos[0].caminho.starts_with(prefixo)) << vistos[0].caminho << " fora de " << prefixo;

    // A different service value with the same account matches nothing, which shows the service
    // attribute is part of the lookup.
    EXPECT_TRUE(itens("com.korvaneapp.outro", e).empty());
}

// Eight threads share one store, each on its own entry for ten write/read rounds, then a delete.
TEST_F(CofreSecret, VariasThreadsAoMesmoTempo) {
    constexpr int threads = 8;
    constexpr int voltas = 10;
    std::vector<std::string> nomes;
    for (int t = 0; t < threads; ++t) nomes.push_back(entrada("thread-" + std::to_string(t)));
    // Atomic because every thread may increment it at the same moment.
    std::atomic<int> erradas{0};
    {
        // jthreads join when this block ends, so all the work has finished before the checks
        // below.
        std::vector<std::jthread> trabalho;
        for (int t = 0; t < threads; ++t) {
            // t is captured by value so each thread keeps its own index. Everything else is shared
            // by reference and outlives the threads.
            trabalho.emplace_back([&, t] {
                for (int i = 0; i < voltas; ++i) {
                    const std::string esperado = "v" + std::to_string(t) + "-" + std::to_string(i);
                    const auto gravou = cofre_.gravar(nomes[t], esperado);
                    // The value written includes the thread and round, for example "v3-7", so a
                    // read that returned another thread's or an older round's value would be
                    // counted.
                    if (!gravou || lido(cofre_.ler(nomes[t])) != valor(esperado)) ++erradas;
                }
                if (!cofre_.apagar(nomes[t])) ++erradas;
            });
        }
    }
    EXPECT_EQ(erradas.load(), 0);
    // Each thread deleted its own entry, so all eight read as absent afterwards.
    for (const auto& n : nomes) EXPECT_EQ(lido(cofre_.ler(n)), "ausente") << n;
}

// A locked keyring that cannot be unlocked (no prompter without a display) must not read as an
// empty one, nor a delete that did not happen pass as done.
TEST(CofreSecretTrancado, FalhaAoAbrirSemFingirQueEstaVazio) {
    // Both variables are needed, because this test leaves the session's keyring locked for good.
    if (!variavel_ligada("KORVANE_COFRE_REAL") || !variavel_ligada("KORVANE_COFRE_TRANCAR")) {
        GTEST_SKIP() << "tranca o chaveiro desta sessão para sempre; só com KORVANE_COFRE_REAL=1 e "
                        "KORVANE_COFRE_TRANCAR=1";
    }
    // With a display a prompter could appear and unlock the keyring, and the failure path this
    // test checks would not be reached.
    if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) {
        GTEST_SKIP() << "com uma tela, o chaveiro pediria a senha numa janela";
    }
    CofreDoSistema cofre;
    const std::string e = "teste-trancado";
    // The item is written while the keyring is still unlocked, so a locked item exists to be
    // refused later.
    ASSERT_EQ(resultado(cofre.gravar(e, "valor")), "ok");

    Colecao padrao = colecao_padrao();
    ASSERT_TRUE(padrao);
    std::string motivo;
    Servico s = servico_aberto(motivo);
    ASSERT_TRUE(s) << motivo;
    // A one-element GList on the stack, built by hand for the lock call. It owns nothing and is
    // not freed.
    GList lista = {padrao.get(), nullptr, nullptr};
    GError* bruto = nullptr;
    // Returns how many objects were locked; 1 confirms that the default collection is now locked.
    const int trancadas = secret_service_lock_sync(s.get(), &lista, nullptr, nullptr, &bruto);
    ErroG erro{bruto};
    ASSERT_FALSE(erro) << erro->message;
    ASSERT_EQ(trancadas, 1);

    // A read from the locked collection must fail with "abrir" and this exact text, and not report
    // the entry as absent.
    EXPECT_EQ(lido(cofre.ler(e)), "falha abrir: a coleção do chaveiro está trancada");

    // On failure each call runs a second time only to print its text; both runs are expected to
    // fail the same way.
    EXPECT_TRUE(resultado(cofre.gravar(e, "outro")).starts_with("falha abrir: ")) << resultado(cofre.gravar(e, "outro"));
    EXPECT_TRUE(resultado(cofre.apagar(e)).starts_with("falha abrir: ")) << resultado(cofre.apagar(e));

    // What is not there is still simply not there.
    EXPECT_EQ(lido(cofre.ler("teste-nunca-gravada")), "ausente");
    // A name that was never written is still absent and its delete still succeeds while the
    // collection is locked.
    EXPECT_EQ(resultado(cofre.apagar("teste-nunca-gravada")), "ok");

    // Seen through libsecret, the one item is still there and still locked: nothing was deleted or
    // unlocked.
    const auto vistos = itens("com.korvaneapp.desktop", e);
    ASSERT_EQ(vistos.size(), 1U);
    EXPECT_TRUE(vistos[0].trancado);
}

// --- Without any service -----------------------------------------------------------------------

// No bus at all: each operation fails as a store that cannot be opened. Runs in a fresh process
// (the bus connection is made once per process) whose bus address leads nowhere.
TEST(CofreSecretSemServico, TudoFalhaAoAbrir) {
    // The "threadsafe" style re-runs the test binary for the death-test body, giving it a fresh
    // process with no bus connection made yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child sets a bus address under a directory that does not exist, uses the store, prints
    // the three outcomes and leaves through _Exit, which skips destructors and atexit handlers.
    // The parent matches that line on stderr.
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvane-sem-barramento", 1);
            CofreDoSistema cofre;
            const auto leitura = cofre.ler("chave-api");
            const auto gravado = cofre.gravar("chave-api", "valor");
            const auto apagado = cofre.apagar("chave-api");
            std::fprintf(stderr, "ler=%s gravar=%s apagar=%s descricao=%s\n",
                         leitura ? "ok" : nome_falha(leitura.error().falha), gravado ? "ok" : nome_falha(gravado.error().falha),
                         apagado ? "ok" : nome_falha(apagado.error().falha),
                         gravado ? "" : gravado.error().descricao.c_str());
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "ler=abrir gravar=abrir apagar=abrir descricao=.+");
}

// Entry names become D-Bus strings: a NUL would cut "chave\0x" down to another entry, and invalid
// UTF-8 would be refused by the bus. Both are rejected before anything is sent.
TEST(CofreSecretSemServico, NomeDeEntradaInvalido) {
    CofreDoSistema cofre;
    // Cases: empty, an embedded NUL (kept by the "s" literal), bytes that are not UTF-8, and "a"
    // followed by a lead byte with its continuation missing.
    for (const std::string& nome : {""s, "chave\0api"s, "\xff\xfe"s, "a\xc3"s}) {
        SCOPED_TRACE(testing::PrintToString(nome));
        // Each of ler, gravar and apagar rejects the name with the same "abrir" failure.
        EXPECT_EQ(lido(cofre.ler(nome)), "falha abrir: nome de entrada inválido");
        EXPECT_EQ(resultado(cofre.gravar(nome, "v")), "falha abrir: nome de entrada inválido");
        EXPECT_EQ(resultado(cofre.apagar(nome)), "falha abrir: nome de entrada inválido");
    }
}

// --- The in-memory store -------------------------------------------------------------------------

TEST(CofreMemoria, ComportaSeComoOCofreDoSistema) {
    // Checks the in-memory store's contract: absent reads, deleting an absent entry, empty values
    // and overwrites.
    CofreMemoria cofre;
    EXPECT_EQ(lido(cofre.ler("chave-api")), "ausente");
    EXPECT_EQ(resultado(cofre.apagar("chave-api")), "ok");
    ASSERT_EQ(resultado(cofre.gravar("chave-api", "")), "ok");
    EXPECT_EQ(lido(cofre.ler("chave-api")), valor(""));
    // definir seeds an entry directly. entradas then shows the whole contents, so the checks also
    // prove nothing else was stored.
    cofre.definir("sessao-site", "s");
    ASSERT_EQ(resultado(cofre.gravar("chave-api", "k")), "ok");
    EXPECT_EQ(cofre.entradas(), (std::map<std::string, std::string>{{"chave-api", "k"}, {"sessao-site", "s"}}));
    ASSERT_EQ(resultado(cofre.apagar("chave-api")), "ok");
    EXPECT_EQ(cofre.entradas(), (std::map<std::string, std::string>{{"sessao-site", "s"}}));
}

// One parametrised case: which operation fails, and whether the failure stays (sempre) or is spent
// after one use.
struct CasoFalha {
    const char* nome;
    CofreMemoria::Operacao operacao;
    bool sempre;
};
// Lets gtest print a case by its name in failure messages instead of as raw bytes.
void PrintTo(const CasoFalha& caso, std::ostream* os) { *os << caso.nome; }

class CofreMemoriaFalha : public testing::TestWithParam<CasoFalha> {
protected:
    // Runs one operation and renders its result with resultado. gravar always writes "novo".
    static std::string executar(CofreMemoria& cofre, CofreMemoria::Operacao op, const std::string& entrada) {
        switch (op) {
            case CofreMemoria::Operacao::ler: return resultado(cofre.ler(entrada));
            case CofreMemoria::Operacao::gravar: return resultado(cofre.gravar(entrada, "novo"));
            case CofreMemoria::Operacao::apagar: return resultado(cofre.apagar(entrada));
        }
        // Reached only for a value outside the three enumerators.
        return "?";
    }
};

// The injected failure hits only the chosen operation on the chosen entry, and it changes nothing
// in the store.
TEST_P(CofreMemoriaFalha, FalhaSoOndeFoiPedidoSemMudarNada) {
    const auto& caso = GetParam();
    CofreMemoria cofre;
    cofre.definir("chave-api", "antigo");
    cofre.definir("sessao-site", "antigo");
    const auto antes = cofre.entradas();
    // The failure is reported with kind gravar whatever the operation is, so every expected text
    // reads "falha gravar: recusado".
    cofre.falhar(caso.operacao, "chave-api", Cofre::Falha::gravar, "recusado", caso.sempre);

    EXPECT_EQ(executar(cofre, caso.operacao, "chave-api"), "falha gravar: recusado");
    // Even a failed gravar or apagar leaves the seeded entries exactly as they were.
    EXPECT_EQ(cofre.entradas(), antes);
    // A one-time failure is spent on first use and the retry succeeds; a failure with sempre
    // repeats.
    EXPECT_EQ(executar(cofre, caso.operacao, "chave-api"), caso.sempre ? "falha gravar: recusado" : "ok");
    // The same operation on the other entry is not affected.
    EXPECT_EQ(executar(cofre, caso.operacao, "sessao-site"), "ok");
    // Only ler and gravar are tried as other operations on the failing entry; apagar is not run
    // here.
    for (auto outra : {CofreMemoria::Operacao::ler, CofreMemoria::Operacao::gravar}) {
        if (outra != caso.operacao) {
            EXPECT_EQ(executar(cofre, outra, "chave-api"), "ok");
        }
    }
}

// The test name suffix comes from each case's nome, for example
// Operacoes/CofreMemoriaFalha.FalhaSoOndeFoiPedidoSemMudarNada/ler_sempre.
INSTANTIATE_TEST_SUITE_P(Operacoes, CofreMemoriaFalha,
                         testing::Values(CasoFalha{"ler_uma_vez", CofreMemoria::Operacao::ler, false},
                                         CasoFalha{"gravar_uma_vez", CofreMemoria::Operacao::gravar, false},
                                         CasoFalha{"apagar_uma_vez", CofreMemoria::Operacao::apagar, false},
                                         CasoFalha{"ler_sempre", CofreMemoria::Operacao::ler, true},
                                         CasoFalha{"gravar_sempre", CofreMemoria::Operacao::gravar, true},
                                         CasoFalha{"apagar_sempre", CofreMemoria::Operacao::apagar, true}),
                         [](const auto& info) { return std::string(info.param.nome); });

}  // namespace

// The updater: version order, manifest reading, platform choice, the check against an HTTPS
// update double, the download with its progress and limits, and the signature check.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "atualizacao_duplo.hpp"
#include "korvane/atualizacao/assinatura.hpp"

namespace korvane::teste {
namespace {

namespace at = atualizacao;
using namespace std::chrono_literals;

// Parses the text and records a test failure naming it when parsing fails. It then returns a
// default version, so a bad entry marks the test failed without dereferencing an empty result.
at::Versao versao(std::string_view texto) {
    auto v = at::ler_versao(texto);
    EXPECT_TRUE(v) << texto;
    return v ? *v : at::Versao{};
}

TEST(AtualizacaoVersao, OrdemCrescente) {
    // Each version ranks strictly above the one before it.
    const char* ordem[] = {"0.2.1-alpha",   "0.2.1-alpha.1", "0.2.1-alpha.beta", "0.2.1-beta", "0.2.1-beta.2",
                           "0.2.1-beta.11", "0.2.1-rc.1",    "0.2.1",            "0.2.1+1",    "0.2.1+2",
                           "0.2.1+10",      "0.2.2",         "0.3.0-beta.1",     "0.3.0",      "0.10.0",
                           "1.0.0"};
    // Starting at 1 compares each entry with the one before it. The list expects several rules:
    // numeric identifiers rank below alphanumeric ones ("alpha.1" < "alpha.beta"); numbers compare
    // by value ("beta.2" < "beta.11", "0.3.0" < "0.10.0"); a pre-release ranks below its release;
    // and build metadata ranks above the plain release and is ordered numerically ("+2" < "+10").
    for (std::size_t i = 1; i < std::size(ordem); ++i)
        EXPECT_GT(versao(ordem[i]), versao(ordem[i - 1])) << ordem[i] << " > " << ordem[i - 1];
    // A run of lowercase 'v' prefixes is dropped before parsing, while Recusadas shows that an
    // uppercase 'V' or a bare "v" is refused.
    EXPECT_EQ(versao("0.2.1"), versao("vv0.2.1"));
}

// texto() gives the version without its 'v' prefix. texto_debian() gives the form handed to Debian
// packaging, where '~' makes a pre-release sort below its release.
TEST(AtualizacaoVersao, TextoEFormaDebian) {
    struct Caso {
        const char* entrada;
        const char* texto;
        const char* debian;
    };
    // In the last case, "1.0.0-rc-1+b.2" keeps its text, but its Debian form turns the pre-release
    // separator into '~' and the hyphen inside "rc-1" into '.', giving "1.0.0~rc.1+b.2", while the
    // build part "+b.2" is left as it is.
    for (const Caso& c : {Caso{"v0.3.0", "0.3.0", "0.3.0"}, Caso{"0.3.0-beta.1", "0.3.0-beta.1", "0.3.0~beta.1"},
                          Caso{"0.2.1+1", "0.2.1+1", "0.2.1+1"}, Caso{"1.0.0-rc-1+b.2", "1.0.0-rc-1+b.2", "1.0.0~rc.1+b.2"}}) {
        EXPECT_EQ(versao(c.entrada).texto(), c.texto);
        EXPECT_EQ(versao(c.entrada).texto_debian(), c.debian);
    }
}

TEST(AtualizacaoVersao, Recusadas) {
    // The refused inputs cover an empty text, fewer or more than three numeric parts, leading
    // zeros (also in a numeric pre-release identifier, "-01"), an empty pre-release or build part,
    // an empty identifier ("a..b"), an uppercase prefix, surrounding space, a non-digit part, and
    // a major number too large to hold.
    for (const char* ruim : {"", "v", "1.2", "1", "01.2.3", "1.02.3", "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b",
                             "1.2.3.4", "V1.2.3", " 1.2.3", "1.2.x", "99999999999999999999.0.0"})
        EXPECT_FALSE(at::ler_versao(ruim)) << ruim;
}

// The error texts are compared word for word, so any change to the wording in ler_manifesto breaks
// these cases. "name" stands in for "version", but both present count as a duplicate "version". A
// null counts as missing. Unknown fields and null optional fields are accepted. Every "platforms"
// entry is validated, even one for another platform ("outra").
TEST(AtualizacaoManifesto, LeituraEErros) {
    struct Caso {
        const char* json;
        const char* erro;  // nullptr: valid
    };
    const Caso casos[] = {
        {R"({"version":"0.3.0","url":"https://x/p.deb","signature":"s"})", nullptr},
        {R"({"name":"0.3.0","url":"https://x/p.deb","signature":"s"})", nullptr},
        {R"({"version":"0.3.0","notes":null,"pub_date":null,"url":"u","signature":"s","outro":[1,1]})", nullptr},
        {R"({"version":"0.3.0","pub_date":"2026-12-01T10:00:00Z","url":"u","signature":"s"})", nullptr},
        {R"({"version":"0.3.0","pub_date":"2026-12-01T10:00:00.5-03:00","url":"u","signature":"s"})", nullptr},
        {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", nullptr},
        {R"({"url":"u","signature":"s"})", "missing field `version`"},
        {R"({"version":null,"url":"u","signature":"s"})", "missing field `version`"},
        {R"({"version":"0.3.0","name":"0.3.0","url":"u","signature":"s"})", "duplicate field `version`"},
        {R"({"version":"0.3.0","version":"0.3.0","url":"u","signature":"s"})", "duplicate field `version`"},
        {R"({"version":"0.3.0","url":"u","url":"v","signature":"s"})", "duplicate field `url`"},
        {R"({"version":"0.3.0","signature":"s"})", "the `url` field was not set on the updater response"},
        {R"({"version":"0.3.0"})", "the `url` field was not set on the updater response"},
        {R"({"version":"0.3.0","url":"u"})", "the `signature` field was not set on the updater response"},
        {R"({"version":"0.3","url":"u","signature":"s"})", "unexpected end of input while parsing patch version number"},
        {R"({"version":3,"url":"u","signature":"s"})", "invalid type: integer `3`, expected a string"},
        {R"({"version":"0.3.0","pub_date":"ontem","url":"u","signature":"s"})", "invalid value for `pub_date`: invalid format"},
        {R"({"version":"0.3.0","pub_date":"2026-02-30T10:00:00Z","url":"u","signature":"s"})", "invalid value for `pub_date`: invalid day"},
        {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"u"}}})", "missing field `signature`"},
        {R"({"version":"0.3.0","platforms":{"outra":{"signature":"s"},"linux-x86_64":{"url":"u","signature":"s"}}})", "missing field `url`"},
        {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"u","signature":"s","url":"v"}}})", "duplicate field `url`"},
        {R"([1,2])", "invalid type: sequence, expected struct RemoteRelease"},
    };
    for (const Caso& c : casos) {
        const auto lido = at::ler_manifesto(c.json);
        if (!c.erro) {
            // On an unexpected failure, the parser's own error text is printed next to the JSON.
            EXPECT_TRUE(lido) << c.json << " -> " << (lido ? "" : lido.error().texto);
        } else {
            ASSERT_FALSE(lido) << c.json;
            // Malformed or badly shaped JSON is not flagged as non-JSON; only a body that is not
            // JSON at all, below, sets nao_json.
            EXPECT_FALSE(lido.error().nao_json);
            EXPECT_EQ(lido.error().texto, c.erro) << c.json;
        }
    }
    // An HTML page is flagged as non-JSON, and its text starts with the decode prefix instead of a
    // field message.
    const auto html = at::ler_manifesto("<html><body>oi</body></html>");
    ASSERT_FALSE(html);
    EXPECT_TRUE(html.error().nao_json);
    EXPECT_TRUE(html.error().texto.starts_with("error decoding response body")) << html.error().texto;
}

TEST(AtualizacaoManifesto, EscolhaDaPlataforma) {
    // Dereferences the parse result without checking it, so every JSON given to this lambda must
    // be valid.
    auto ler = [](const char* json) { return *at::ler_manifesto(json); };
    // With the "deb" installer type, the specific key comes first and the general key second.
    // Without a type, only the general key is tried.
    const auto deb = at::chaves_plataforma("deb");
    ASSERT_EQ(deb, (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
    EXPECT_EQ(at::chaves_plataforma(std::nullopt), std::vector<std::string>{"linux-x86_64"});

    const auto ambas = ler(R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"a","signature":"s"},
                                                               "linux-x86_64-deb":{"url":"b","signature":"s"}}})");
    // Both keys are present, and the deb-specific entry "b" wins because its key comes first in
    // the list.
    EXPECT_EQ(at::escolher_plataforma(ambas, deb)->url, "b");
    const auto so_geral = ler(R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"a","signature":"s"}}})");
    EXPECT_EQ(at::escolher_plataforma(so_geral, deb)->url, "a");
    const auto nenhuma = ler(R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"a","signature":"s"}}})");
    // When no key matches, the error lists the tried keys in their order.
    EXPECT_EQ(at::escolher_plataforma(nenhuma, deb).error(),
              "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the response "
              "`platforms` object");
    const auto topo = ler(R"({"version":"1.0.0","url":"t","signature":"s"})");
    // A manifest with a top-level url and signature and no "platforms" object is used directly,
    // whatever keys are asked for.
    EXPECT_EQ(at::escolher_plataforma(topo, deb)->url, "t");
}

// ---- the check against the HTTPS double ---------------------------------------------------

class AtualizacaoRede : public ::testing::Test {
protected:
    // Built from the fixture's own keys and double, so each test trusts its own throwaway
    // certificate and key pair.
    at::Configuracao config() const { return duplo.configuracao(chaves); }

    ParChaves chaves;
    // The double starts serving when it is constructed, so each test has its own server on its own
    // port.
    DuploAtualizacao duplo;
};

TEST_F(AtualizacaoRede, VerificacaoContraODuplo) {
    // A single deb-specific entry, which matches the "deb" installer type the double's
    // configuration sets.
    const std::string p = R"("platforms":{"linux-x86_64-deb":{"url":"https://h/p.deb","signature":"s"}})";
    struct Caso {
        int status;
        std::string corpo;
        // The expected version text when the check offers an update. When it is empty, the check
        // must succeed with no update.
        std::optional<std::string> nova;  // when the check succeeds
        std::optional<std::string> notas;
        // When this is non-empty, the check must fail with exactly this text.
        std::string erro;                 // otherwise
    };
    // The running version is "0.2.1", so "0.2.1-beta.1" is older and "0.2.1+1" is newer. An older
    // version with an empty "platforms" object passes, but a top-level url without a signature
    // fails even for an older version.
    const std::vector<Caso> casos = {
        {204, "", {}, {}, ""},
        {200, R"({"version":"v0.3.0","notes":"Novidades",)" + p + "}", "0.3.0", "Novidades", ""},
        {200, R"({"version":"0.2.0","notes":"velha",)" + p + "}", {}, {}, ""},
        {200, R"({"version":"0.2.1","notes":"igual",)" + p + "}", {}, {}, ""},
        {200, R"({"version":"0.3.0-beta.1",)" + p + "}", "0.3.0-beta.1", {}, ""},
        {200, R"({"version":"0.2.1-beta.1",)" + p + "}", {}, {}, ""},
        {200, R"({"version":"0.2.1+1",)" + p + "}", "0.2.1+1", {}, ""},
        {200, R"({"name":"0.3.0",)" + p + "}", "0.3.0", {}, ""},
        // An older version needs no entry for this platform.
        {200, R"({"version":"0.1.0","platforms":{}})", {}, {}, ""},
        {200, R"({"version":"0.3.0","name":"0.3.0",)" + p + "}", {}, {}, "duplicate field `version`"},
        {200, R"({"version":"0.3.0","notes":"a","notes":"b",)" + p + "}", {}, {}, "duplicate field `notes`"},
        {200, R"({"version":"0.3.0"})", {}, {}, "the `url` field was not set on the updater response"},
        {200, R"({"version":"0.1.0","url":"https://h/p.deb"})", {}, {},
         "the `signature` field was not set on the updater response"},
        {200, R"({"version":"0.3.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})", {}, {},
         "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the response "
         "`platforms` object"},
        {404, "nada", {}, {}, "Could not fetch a valid release JSON from the remote"},
        {500, "quebrou", {}, {}, "Could not fetch a valid release JSON from the remote"},
    };
    for (const Caso& c : casos) {
        // A fresh double for each case, so routes and recorded Accept headers do not carry over
        // from earlier cases.
        DuploAtualizacao servidor;
        servidor.responder(std::string(CAMINHO_MANIFESTO), c.status, c.corpo);
        // The result holds an optional offer on success. An empty optional means there is nothing
        // newer than the running version.
        const auto r = at::procurar(servidor.configuracao(chaves));
        // Set after the call, so the body labels the assertions below.
        SCOPED_TRACE(c.corpo);
        if (!c.erro.empty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.erro);
            continue;
        }
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->has_value(), c.nova.has_value());
        if (*r && c.nova) {
            EXPECT_EQ((*r)->versao.texto(), *c.nova);
            EXPECT_EQ((*r)->notas, c.notas);
        }
        // Asserted only on the success path. Each successful check makes exactly one request, and
        // it asks for application/json.
        EXPECT_EQ(servidor.aceites(), std::vector<std::string>{"application/json"});
    }
}

TEST_F(AtualizacaoRede, PaginaHtmlEhErroDeDecodificacao) {
    // A maintenance page answered with status 200 is still refused, through the same non-JSON path
    // as in ler_manifesto.
    duplo.responder(std::string(CAMINHO_MANIFESTO), 200, "<html><body>manutenção</body></html>", "text/html");
    const auto r = at::procurar(config());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("error decoding response body")) << r.error();
}

TEST_F(AtualizacaoRede, SoHttps) {
    // A redirect to http is not followed.
    duplo.rota(std::string(CAMINHO_MANIFESTO), [](const httplib::Request&, httplib::Response& res) {
        // The redirect target uses plain http. The test expects a send error, so no request is
        // made to the target.
        res.set_redirect("http://127.0.0.1:9/m.json");
    });
    auto r = at::procurar(config());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("error sending request: ")) << r.error();

    // An address that is not HTTPS is not asked at all.
    auto c = config();
    // The refusal comes before any request, with a fixed text.
    c.endereco = "http://127.0.0.1:" + std::to_string(duplo.porta()) + "/m.json";
    EXPECT_EQ(at::procurar(c).error(), "the update address must use HTTPS");
    c.endereco.clear();
    // An empty address has its own text, which is separate from the HTTPS rule.
    EXPECT_EQ(at::procurar(c).error(), "Updater does not have any endpoints set.");

    // A certificate that is not trusted (the system's store does not know the double's).
    c = config();
    c.autoridades.clear();
    // The route answers 204, which would succeed with the certificate trusted, so the send error
    // here comes from the TLS trust check.
    duplo.responder("/m.json", 204, "");
    c.endereco = duplo.endereco("/m.json");
    r = at::procurar(c);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("error sending request: ")) << r.error();
}

TEST_F(AtualizacaoRede, RedirecionamentoHttpsEhSeguido) {
    duplo.rota(std::string(CAMINHO_MANIFESTO), [this](const httplib::Request&, httplib::Response& res) {
        // Redirects to another path on the same HTTPS double.
        res.set_redirect(duplo.endereco("/outro.json"));
    });
    duplo.responder("/outro.json", 204, "");
    EXPECT_TRUE(at::procurar(config()));
    // The double records both paths in order, which shows the redirect was followed to its target.
    EXPECT_EQ(duplo.pedidos(), (std::vector<std::string>{std::string(CAMINHO_MANIFESTO), "/outro.json"}));
}

// ---- download and signature -------------------------------------------------------------

struct Baixado {
    // Starts as an empty error, so the struct is valid before at::baixar assigns it.
    std::expected<at::PacoteBaixado, std::string> resultado;
    // One (bytes in this step, announced total) pair for each progress call, in the order they
    // arrive.
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> eventos;
};

class AtualizacaoDownload : public AtualizacaoRede {
protected:
    void SetUp() override {
        // The process id and the test name keep concurrent runs and different tests from sharing a
        // folder.
        pasta = std::filesystem::temp_directory_path() / ("korvane-teste-" + std::to_string(::getpid()) + "-" +
                                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(pasta);
    }
    // Removes whatever a failed test left behind. The pasta_vazia checks run before this, inside
    // the test body.
    void TearDown() override { std::filesystem::remove_all(pasta); }

    at::Atualizacao oferta(std::string assinatura, std::string caminho = "/pacote.deb", std::string v = "0.3.0") {
        // The version, two fields left empty, and the (address, signature) pair that points at the
        // double.
        return at::Atualizacao{versao(v), {}, {}, {duplo.endereco(caminho), std::move(assinatura)}};
    }

    Baixado baixar(const at::Atualizacao& a, at::Configuracao c) {
        Baixado b{std::unexpected(std::string()), {}};
        // The progress lambda captures b by reference, which holds because b outlives the call.
        b.resultado = at::baixar(c, a, [&](std::uint64_t n, std::optional<std::uint64_t> t) { b.eventos.emplace_back(n, t); },
                                 pasta);
        return b;
    }
    Baixado baixar(const at::Atualizacao& a) { return baixar(a, config()); }

    bool pasta_vazia() const { return std::filesystem::is_empty(pasta); }

    std::filesystem::path pasta;
    // 250 bytes, so 100-byte pieces arrive as 100, 100 and 50.
    const std::string pacote = std::string(250, 'k');
};

TEST_F(AtualizacaoDownload, ProgressoComTamanhoEPacoteVerificado) {
    duplo.rota("/pacote.deb", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(pacote.size(), "application/octet-stream",
                                 [this](std::size_t desde, std::size_t, httplib::DataSink& sink) {
                                     // At most 100 bytes per call. httplib advances desde by what
                                     // was written: 0→100, 100→100, 200→50.
                                     const std::size_t n = std::min<std::size_t>(100, pacote.size() - desde);
                                     sink.write(pacote.data() + desde, n);
                                     return true;
                                 });
    });
    const auto b = baixar(oferta(chaves.assinar(pacote, "timestamp:1\tfile:p.deb\tversion:0.3.0")));
    ASSERT_TRUE(b.resultado) << b.resultado.error();
    std::ifstream arquivo(b.resultado->arquivo(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(arquivo), {}), pacote);
    // The folder holding the downloaded package must carry owner-only permissions and nothing for
    // the group or others.
    EXPECT_EQ(std::filesystem::status(b.resultado->arquivo().parent_path()).permissions(),
              std::filesystem::perms::owner_all);
    std::uint64_t soma = 0;
    for (const auto& [n, total] : b.eventos) {
        soma += n;
        // Content-Length is announced, so every event carries the total of 250.
        EXPECT_EQ(total, std::optional<std::uint64_t>(250));
    }
    EXPECT_EQ(soma, 250u);
    // The package request is the last one recorded, and it asks for octet-stream.
    EXPECT_EQ(duplo.aceites().back(), "application/octet-stream");
}

TEST_F(AtualizacaoDownload, SemTamanhoAnunciado) {
    duplo.rota("/pacote.deb", [this](const httplib::Request&, httplib::Response& res) {
        // A chunked answer sends no Content-Length, so the download cannot know a total.
        res.set_chunked_content_provider("application/octet-stream", [this](std::size_t desde, httplib::DataSink& sink) {
            if (desde >= pacote.size()) {
                // Ends the chunked stream once all 250 bytes have gone.
                sink.done();
                return true;
            }
            sink.write(pacote.data() + desde, std::min<std::size_t>(100, pacote.size() - desde));
            return true;
        });
    });
    // A non-prehashed ("Ed") signature, so this test also covers the legacy form.
    const auto b = baixar(oferta(chaves.assinar(pacote, "version:0.3.0", false)));
    ASSERT_TRUE(b.resultado) << b.resultado.error();
    ASSERT_FALSE(b.eventos.empty());
    // Every event reports an unknown total.
    for (const auto& e : b.eventos) EXPECT_EQ(e.second, std::nullopt);
}

TEST_F(AtualizacaoDownload, FalhasDoDownloadNaoDeixamNada) {
    duplo.responder("/404.deb", 404, "nada", "text/plain");
    duplo.rota("/http.deb", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://127.0.0.1:9/p.deb");
    });
    duplo.rota("/parado.deb", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(pacote.size(), "application/octet-stream",
                                 [this](std::size_t desde, std::size_t, httplib::DataSink& sink) {
                                     // Sends 10 bytes, then stalls for 3 s, which is longer than
                                     // the 1 s stall limit set below, so the updater gives up
                                     // first.
                                     if (desde == 0) return sink.write(pacote.data(), 10);
                                     std::this_thread::sleep_for(std::chrono::seconds(3));
                                     return false;
                                 });
    });
    // 2000 bytes, twice the 1000-byte maximum set below.
    duplo.responder("/grande.deb", 200, std::string(2000, 'g'), "application/octet-stream");
    // Signed over pacote, but each case here fails before the signature would be checked.
    const std::string sig = chaves.assinar(pacote, "version:0.3.0");

    auto b = baixar(oferta(sig, "/404.deb"));
    // A status failure fires no progress event.
    EXPECT_EQ(b.resultado.error(), "`Download request failed with status: 404 Not Found`");
    EXPECT_TRUE(b.eventos.empty());

    b = baixar(oferta(sig, "/http.deb"));
    EXPECT_TRUE(b.resultado.error().starts_with("error sending request: ")) << b.resultado.error();
    EXPECT_TRUE(b.eventos.empty());

    auto lenta = config();
    lenta.limite_parado = std::chrono::seconds(1);
    b = baixar(oferta(sig, "/parado.deb"), lenta);
    EXPECT_EQ(b.resultado.error(), "error sending request: the transfer stalled");

    auto pequena = config();
    pequena.tamanho_maximo_pacote = 1000;
    b = baixar(oferta(sig, "/grande.deb"), pequena);
    EXPECT_EQ(b.resultado.error(), "the package is larger than the program accepts");

    // Without a public key the download is refused with its own text.
    at::Configuracao sem_chave = config();
    sem_chave.chave_publica.clear();
    b = baixar(oferta(sig), sem_chave);
    EXPECT_EQ(b.resultado.error(), "this copy does not update itself");
    // Checked once after all five attempts, so none of them may leave a file behind.
    EXPECT_TRUE(pasta_vazia());
}

// A server that trickles: too slow for the lowest speed, or fast enough but past the whole
// limit, fails the check and the download with its own text and leaves nothing behind.
TEST_F(AtualizacaoDownload, ServidorQueGotejaNaoPrendeNada) {
    const std::string sig = chaves.assinar(pacote, "version:0.3.0");
    // 200,000 leading spaces, which are valid before JSON, make the body long enough to trickle.
    // At 16 bytes per 100 ms it would take about 1250 s, and at 8192 bytes about 2.4 s.
    const std::string manifesto = std::string(200'000, ' ') + R"({"version":"0.3.0","url":")" +
                                  duplo.endereco("/p.deb") + R"(","signature":")" + sig + R"("})";
    struct Caso {
        const char* nome;
        // Sent every 100 ms: 16 bytes is 160 B/s, and 8192 bytes is about 82 KB/s.
        std::size_t pedaco;  // bytes every 100 ms
        bool manifesto;      // otherwise the package
        bool lento;          // under the lowest speed (1 s of it); otherwise past a 1 s whole limit
        std::string erro;
    };
    const std::vector<Caso> casos = {
        {"manifest under the lowest speed", 16, true, true, "error sending request: the transfer was too slow"},
        {"manifest past its whole limit", 8192, true, false, "error sending request: the transfer took too long"},
        {"package under the lowest speed", 16, false, true, "error sending request: the transfer was too slow"},
        {"package past its whole limit", 8192, false, false, "error sending request: the transfer took too long"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        DuploAtualizacao servidor;
        // The manifest and the package trickle at the same pace, so each case only chooses which
        // of the two is fetched.
        servidor.gotejar(std::string(CAMINHO_MANIFESTO), manifesto, c.pedaco, std::chrono::milliseconds(100),
                         "application/json");
        servidor.gotejar("/p.deb", std::string(200'000, 'p'), c.pedaco, std::chrono::milliseconds(100));
        auto config = servidor.configuracao(chaves);
        // Apart, so that one cannot run out in place of the other.
        config.periodo_velocidade = c.lento ? 1s : 30s;
        // In slow cases, the 1 s speed period trips well before the 20 s whole limit. Otherwise,
        // the 1 s whole limit trips well before the 30 s speed period.
        config.limite_manifesto = config.limite_pacote = c.lento ? 20s : 1s;
        if (c.manifesto) {
            const auto r = at::procurar(config);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.erro);
        } else {
            const at::Atualizacao a{versao("0.3.0"), {}, {}, {servidor.endereco("/p.deb"), sig}};
            // An empty progress callback is passed, so the download must work without one.
            const auto r = at::baixar(config, a, {}, pasta);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.erro);
            // Nothing may stay in the folder after a timed-out download.
            EXPECT_TRUE(pasta_vazia());
        }
    }
}

TEST_F(AtualizacaoDownload, Assinaturas) {
    duplo.responder("/pacote.deb", 200, pacote, "application/octet-stream");
    const ParChaves outra;
    std::string adulterado = pacote;
    // Flips the lowest bit of byte 7, so the length stays the same and only the content differs.
    adulterado[7] ^= 1;
    // The comment is changed after signing: the signature over the file still holds.
    auto comentario_trocado = [&] {
        // Decodes the whole signature file, rewrites the trusted comment in place and encodes it
        // again. The signature line is untouched, so only the global signature over signature plus
        // comment fails.
        const std::string original = chaves.assinar(pacote, "version:0.3.0");
        // A buffer as long as the encoded text is enough, since decoding only shrinks it.
        std::string bytes(original.size(), '\0');
        std::size_t n = 0;
        sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), original.data(), original.size(),
                          nullptr, &n, nullptr, sodium_base64_VARIANT_ORIGINAL);
        bytes.resize(n);
        // 13 is the length of "version:0.3.0", and the new text has the same length.
        bytes.replace(bytes.find("version:0.3.0"), 13, "version:0.4.0");
        return base64(bytes);
    };
    struct Caso {
        const char* nome;
        std::string assinatura;
        std::string versao;
        std::string erro;  // empty: verified
    };
    // "tampered comment" is offered as 0.4.0, which matches its altered comment, so only the
    // comment signature can fail. The other key has its own random id, so it is refused with the
    // key-mismatch text. A comment without "version:" counts as a mismatch.
    const std::vector<Caso> casos = {
        {"prehashed", chaves.assinar(pacote, "version:0.3.0"), "0.3.0", ""},
        {"legacy", chaves.assinar(pacote, "timestamp:5\tversion:0.3.0", false), "0.3.0", ""},
        {"other key", outra.assinar(pacote, "version:0.3.0"), "0.3.0",
         "the package was signed with another key than this program trusts"},
        {"tampered package", chaves.assinar(adulterado, "version:0.3.0"), "0.3.0", "the package's signature does not verify"},
        {"tampered comment", comentario_trocado(), "0.4.0", "the signature's trusted comment does not verify"},
        {"older version signed", chaves.assinar(pacote, "version:0.2.0"), "0.3.0",
         "the signed version does not match the offered version"},
        {"no version signed", chaves.assinar(pacote, "timestamp:5"), "0.3.0",
         "the signed version does not match the offered version"},
        {"not base64", "@@@", "0.3.0", "the signature is not valid Base64"},
        {"not minisign", base64("oi\n"), "0.3.0", "the signature is not a minisign signature"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case downloads the same 250-byte package. Only the signature and the offered
        // version change.
        const auto b = baixar(oferta(c.assinatura, "/pacote.deb", c.versao));
        if (c.erro.empty()) {
            EXPECT_TRUE(b.resultado) << b.resultado.error();
        } else {
            ASSERT_FALSE(b.resultado);
            EXPECT_EQ(b.resultado.error(), c.erro);
        }
    }
    // With another key in the configuration, the package signed with ours is refused.
    auto c = config();
    // Our signature is refused when the configuration trusts another key.
    c.chave_publica = outra.chave_publica();
    EXPECT_EQ(baixar(oferta(chaves.assinar(pacote, "version:0.3.0")), c).resultado.error(),
              "the package was signed with another key than this program trusts");
    // Expects an empty folder once every result has gone out of scope, the two verified ones
    // included.
    EXPECT_TRUE(pasta_vazia());
}

// The minisign program's own files are read the same way as ours.
TEST_F(AtualizacaoDownload, ArquivosDoMinisign) {
    // Skips the test rather than failing when the minisign program is not on the PATH.
    if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign not installed";
    const auto dir = pasta / "minisign";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "pacote.deb", std::ios::binary) << pacote;
    // Creates a password-less key pair, overwriting any old one, then signs the package with the
    // trusted comment "version:0.3.0". The paths are single-quoted for the shell.
    const std::string gerar = "minisign -G -W -f -p '" + (dir / "k.pub").string() + "' -s '" + (dir / "k.key").string() +
                              "' >/dev/null 2>&1 && minisign -S -s '" + (dir / "k.key").string() + "' -m '" +
                              (dir / "pacote.deb").string() + "' -t 'version:0.3.0' >/dev/null 2>&1";
    ASSERT_EQ(std::system(gerar.c_str()), 0);
    duplo.responder("/pacote.deb", 200, pacote, "application/octet-stream");
    auto c = config();
    // The whole public-key file in Base64, the same form that ParChaves::chave_publica builds.
    c.chave_publica = base64(ler(dir / "k.pub"));
    // minisign writes its signature next to the file, under the package's name plus ".minisig".
    const auto b = baixar(oferta(base64(ler(dir / "pacote.deb.minisig"))), c);
    // Removed before the expectation, so a failing check leaves no generated keys behind.
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(b.resultado) << b.resultado.error();
}

}  // namespace
}  // namespace korvane::teste

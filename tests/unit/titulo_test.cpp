// The page-title fetch: reading a title out of a page, the address checks, the redirect rule,
// and whole fetches against a small site on 127.0.0.1 (redirects, limits, what is sent).
#include "korvane/servico/titulo.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "servidor_local.hpp"

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace korvane {
namespace {

using teste::ServidorLocal;

// ---- title extraction ------------------------------------------------------------------------

struct CasoTitulo {
    const char* nome;
    std::string html;
    std::optional<std::string> esperado;
};

TEST(TituloExtrair, Casos) {
    const std::vector<CasoTitulo> casos = {
        {"elemento title", "<html><head><title>Minha página</title></head></html>", "Minha página"},
        {"tag em maiúsculas e com atributos", "<TITLE lang=\"pt\">Grande</TITLE>", "Grande"},
        {"sem título", "<html><body>nada</body></html>", std::nullopt},
        {"title vazio", "<title></title>", std::nullopt},
        {"title só com espaços", "<title> \n\t\u00A0 </title>", std::nullopt},
        {"o menor title", "<title>um</title><p></title>", "um"},
        {"quebras e espaços no meio", "<title>\n  Notícias\n\n   do   dia \r\n</title>", "Notícias do dia"},
        {"espaços unicode", "<title>a\u00A0\u2003b\u3000c</title>", "a b c"},
        {"og:title antes do title", "<title>T</title><meta property=\"og:title\" content=\"Aberto\">", "Aberto"},
        {"og com content primeiro", "<meta content='Aberto' property='og:title'><title>T</title>", "Aberto"},
        {"og em maiúsculas", "<META PROPERTY = \"OG:TITLE\" CONTENT = \"Caixa\">", "Caixa"},
        {"og content primeiro em maiúsculas", "<META CONTENT=\"Caixa\"\nPROPERTY=\"OG:Title\">", "Caixa"},
        {"og em branco volta ao title", "<meta property=\"og:title\" content=\"   \"><title>Reserva</title>", "Reserva"},
        {"og nbsp não volta e fica vazio", "<meta property=\"og:title\" content=\"&nbsp;\"><title>Reserva</title>",
         std::nullopt},
        {"só o primeiro og conta",
         "<meta property=\"og:title\" content=\" \"><meta property=\"og:title\" content=\"Segundo\"><title>T</title>",
         "T"},
        {"apóstrofo corta o content", "<meta property=\"og:title\" content=\"Joana's blog\">", "Joana"},
        {"referências numéricas", "<title>&#65;&#x42;&#x1F600;</title>", "AB\U0001F600"},
        {"X maiúsculo não é referência", "<title>&#X42;</title>", "&#X42;"},
        {"surrogate removido", "<title>a&#xD800;b</title>", "ab"},
        {"acima de U+10FFFF removido", "<title>a&#x110000;b</title>", "ab"},
        {"além de 32 bits removido", "<title>a&#4294967296;b&#4294967295;c</title>", "abc"},
        {"referências com nome", "<title>&quot;a&apos; &lt;b&gt;&nbsp;&amp;</title>", "\"a' <b> &"},
        {"outros nomes ficam", "<title>caf&eacute;</title>", "caf&eacute;"},
        {"amp não decodifica duas vezes", "<title>&amp;lt;</title>", "&lt;"},
        {"nbsp some nas pontas", "<title>&nbsp;x&nbsp;&nbsp;y&nbsp;</title>", "x y"},
        {"referência vira espaço e junta", "<title>a&#10;&#10;b</title>", "a b"},
        {"utf-8 inválido vira U+FFFD", "<title>a\xFF\xC3z</title>", "a\uFFFD\uFFFDz"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(extrair_titulo(c.html), c.esperado) << c.nome;
    }
}

TEST(TituloExtrair, CorteEm255Caracteres) {
    std::string letras, acentos;
    for (int i = 0; i < 300; ++i) {
        letras += 'a';
        acentos += "é";
    }
    EXPECT_EQ(extrair_titulo("<title>" + letras + "</title>"), std::string(255, 'a'));
    const auto cortado = extrair_titulo("<title>" + acentos + "</title>");
    ASSERT_TRUE(cortado);
    EXPECT_EQ(cortado->size(), 510u);
    EXPECT_EQ(*cortado, acentos.substr(0, 510));
    // A long title element is found whole before it is cut.
    EXPECT_EQ(extrair_titulo("<title>" + std::string(400'000, 'z') + "</title>"), std::string(255, 'z'));
}

TEST(TituloExtrair, SoOsPrimeiros512KiB) {
    const std::string enchimento(MAXIMO_CORPO_TITULO, ' ');
    EXPECT_EQ(extrair_titulo(enchimento + "<title>Tarde</title>"), std::nullopt);
    EXPECT_EQ(extrair_titulo(std::string(MAXIMO_CORPO_TITULO - 21, ' ') + "<title>Justo</title>"), "Justo");
}

// Pages made to make a backtracking search slow end in bounded time: the search gives up and
// the page has no title (or falls back to the title element).
TEST(TituloExtrair, PaginaHostilTerminaLogo) {
    std::string metas;
    while (metas.size() < MAXIMO_CORPO_TITULO) {
        metas += "<meta property=og:title content=";
    }
    std::string titulos;
    while (titulos.size() < MAXIMO_CORPO_TITULO) {
        titulos += "<title>";
    }
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(extrair_titulo(metas), std::nullopt);
    EXPECT_EQ(extrair_titulo(titulos), std::nullopt);
    // Unbounded, these pages take minutes; the bound leaves room for sanitizer builds on a busy
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 60s);
}

// ---- address helpers ---------------------------------------------------------------------------

// What completar_url makes of a typed address, and whether the site check then takes it: a
// scheme the user typed stays (in lower case) for the check to judge; a host with a port is
// no scheme.
TEST(TituloEndereco, CompletarUrl) {
    struct Caso {
        std::string entrada, esperado;
        bool site;
    };
    const std::vector<Caso> casos = {
        {"  example.com/a  ", "https://example.com/a", true},
        {"\u00A0\texample.com\u3000\n", "https://example.com", true},
        {" http://example.com ", "http://example.com", true},
        {"https://example.com", "https://example.com", true},
        {"HTTP://Example.com", "http://Example.com", true},
        {" Https://example.com/A ", "https://example.com/A", true},
        {"mailto:ana@example.com", "mailto:ana@example.com", false},
        {"MAILTO:ana@example.com", "mailto:ana@example.com", false},
        {"ftp://files.example/x.zip", "ftp://files.example/x.zip", false},
        {"tel:+5511999999999", "tel:+5511999999999", false},
        {"javascript:alert(1)", "javascript:alert(1)", false},
        {"git+ssh://example.com/r.git", "git+ssh://example.com/r.git", false},
        {"mailto:", "mailto:", false},
        {"example.com:8080/a", "https://example.com:8080/a", true},
        {"localhost:3000", "https://localhost:3000", true},
        {"localhost:3000?q=1#x", "https://localhost:3000?q=1#x", true},
        {"sub-1.example.com:443#topo", "https://sub-1.example.com:443#topo", true},
        {"127.0.0.1:8000/x", "https://127.0.0.1:8000/x", true},
        {"example.com:80abc", "example.com:80abc", false},
        {"", "https://", false},
        {"   ", "https://", false},
    };
    for (const auto& c : casos) {
        const std::string completo = completar_url(c.entrada);
        EXPECT_EQ(completo, c.esperado) << c.entrada;
        EXPECT_EQ(validar_url_site(completo).has_value(), c.site) << c.entrada;
    }
}

TEST(TituloEndereco, ValidarUrlSiteRecusa) {
    for (const auto* texto : {"ftp://example.com/", "mailto:alguem@example.com", "example.com", "https://",
                              "javascript:alert(1)", "file:///etc/passwd", "https://exa mple.com/", "http://a<b.com/",
                              "https://example.com:99999/", "", "   "}) {
        EXPECT_EQ(validar_url_site(texto), std::nullopt) << texto;
    }
    // A NUL inside the host must not cut the address short.
    EXPECT_EQ(validar_url_site("https://example.com\0.evil.test/"s), std::nullopt);
}

TEST(TituloEndereco, ValidarUrlSiteAceita) {
    struct Caso {
        std::string entrada, texto, esquema, host;
    };
    const std::vector<Caso> casos = {
        {"https://example.com", "https://example.com/", "https", "example.com"},
        {"  HTTP://Example.COM:8080/a b?q=\"x\"#f  ", "http://example.com:8080/a%20b?q=%22x%22#f", "http",
         "example.com"},
        {"https://café.example/ação", "https://xn--caf-dma.example/a%C3%A7%C3%A3o", "https", "xn--caf-dma.example"},
        {"http:\\\\example.com\\a\\b", "http://example.com/a/b", "http", "example.com"},
        {"https://exa\tmple.com\n/", "https://example.com/", "https", "example.com"},
        {"http://127.0.0.1:9/x", "http://127.0.0.1:9/x", "http", "127.0.0.1"},
        {"https://example.com:443", "https://example.com/", "https", "example.com"},
        {"http://fulano:senha@example.com/", "http://fulano:senha@example.com/", "http", "example.com"},
        {"http://[::1]/", "http://[::1]/", "http", "[::1]"},
    };
    for (const auto& c : casos) {
        const auto url = validar_url_site(c.entrada);
        ASSERT_TRUE(url) << c.entrada;
        EXPECT_EQ(url->texto, c.texto) << c.entrada;
        EXPECT_EQ(url->esquema, c.esquema) << c.entrada;
        EXPECT_EQ(url->host, c.host) << c.entrada;
    }
}

TEST(TituloEndereco, RegraDeRedirecionamento) {
    const std::vector<std::string> cinco(5, "http://a/"), seis(6, "http://a/");
    EXPECT_TRUE(permitir_redirecionamento("https://b/", cinco));
    EXPECT_TRUE(permitir_redirecionamento("HTTP://b/", cinco));
    EXPECT_FALSE(permitir_redirecionamento("https://b/", seis));
    EXPECT_FALSE(permitir_redirecionamento("ftp://b/", cinco));
    EXPECT_FALSE(permitir_redirecionamento("file:///etc/passwd", cinco));
    EXPECT_FALSE(permitir_redirecionamento("/relativo", cinco));
}

// ---- fetch ---------------------------------------------------------------------------------------

// A small site on 127.0.0.1 with the pages the fetch meets in the wild.
class TituloBusca : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        site = new Site();
    }
    static void TearDownTestSuite() {
        delete site;
        site = nullptr;
    }

    struct Site {
        std::mutex mutex;
        httplib::Headers ultimo_pedido;
        // Last, so that the server stops before what its routes use goes.
        ServidorLocal<> local{"o site de teste"};
        httplib::Server& servidor = local.servidor;
        int porta = 0;

        Site() {
            servidor.Get("/pagina", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("<html><head><title>\n Olá &amp; mundo </title></head></html>", "text/html");
            });
            servidor.Get("/eco", [this](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard trava(mutex);
                ultimo_pedido = req.headers;
                res.set_content("<title>Eco</title>", "text/html");
            });
            servidor.Get("/biscoito", [](const httplib::Request&, httplib::Response& res) {
                res.set_header("Set-Cookie", "sessao=segredo; Path=/");
                res.set_redirect("/eco");
            });
            servidor.Get(R"(/r/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
                const int n = std::stoi(req.matches[1]);
                if (n == 0) {
                    res.set_content("<title>Destino</title>", "text/html");
                } else {
                    res.set_redirect("/r/" + std::to_string(n - 1), 302);
                    res.set_content("<title>Desvio</title>", "text/html");
                }
            });
            servidor.Get("/ftp", [](const httplib::Request&, httplib::Response& res) {
                res.set_redirect("ftp://127.0.0.1/");
            });
            servidor.Get("/credenciais", [this](const httplib::Request&, httplib::Response& res) {
                res.set_redirect("http://fulano:senha@127.0.0.1:" + std::to_string(porta) + "/eco");
            });
            servidor.Get("/nao-encontrada", [](const httplib::Request&, httplib::Response& res) {
                res.status = 404;
                res.set_content("<title>Não encontrada</title>", "text/html");
            });
            servidor.Get("/imagem", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("\x89PNG\r\n\x1A\n\0\0\0\rIHDR<tit"s, "image/png");
            });
            servidor.Get("/texto-puro", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("{\"title\": \"json\"}", "application/json");
            });
            servidor.Get("/longa", [](const httplib::Request&, httplib::Response& res) {
                res.set_content(std::string(MAXIMO_CORPO_TITULO, ' ') + "<title>Tarde</title>", "text/html");
            });
            servidor.Get("/longa-com-titulo", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("<title>Cedo</title>" + std::string(4 * MAXIMO_CORPO_TITULO, ' '), "text/html");
            });
            servidor.Get("/lenta-cabeca", [this](const httplib::Request&, httplib::Response& res) {
                esperar(2s);
                res.set_content("<title>Lenta</title>", "text/html");
            });
            servidor.Get("/lenta-corpo", [this](const httplib::Request&, httplib::Response& res) {
                res.set_chunked_content_provider("text/html", [this](std::size_t offset, httplib::DataSink& sink) {
                    if (offset == 0) {
                        const std::string inicio = "<html><head><title>Parcial</title>";
                        sink.write(inicio.data(), inicio.size());
                        return true;
                    }
                    esperar(2s);
                    sink.done();
                    return true;
                });
            });
            porta = local.abrir();
            local.servir();
        }

        // A slow answer that still lets the site stop at once.
        void esperar(std::chrono::milliseconds quanto) { local.esperar(quanto); }

        std::string url(const std::string& caminho) const {
            return "http://127.0.0.1:" + std::to_string(porta) + caminho;
        }
    };

    static httplib::Headers ultimo_pedido() {
        std::lock_guard trava(site->mutex);
        return site->ultimo_pedido;
    }

    static inline Site* site = nullptr;
};

TEST_F(TituloBusca, Respostas) {
    ASSERT_GT(site->porta, 0);
    const std::vector<std::pair<std::string, std::optional<std::string>>> casos = {
        {"/pagina", "Olá & mundo"},
        {"/r/5", "Destino"},
        {"/r/6", std::nullopt},
        {"/ftp", std::nullopt},
        {"/nao-encontrada", std::nullopt},
        {"/imagem", std::nullopt},
        {"/texto-puro", std::nullopt},
        {"/longa", std::nullopt},
        {"/longa-com-titulo", "Cedo"},
    };
    for (const auto& [caminho, esperado] : casos) {
        EXPECT_EQ(buscar_titulo(site->url(caminho)), esperado) << caminho;
    }
}

TEST_F(TituloBusca, EnderecoInvalidoOuSemServidor) {
    EXPECT_EQ(buscar_titulo("ftp://127.0.0.1/"), std::nullopt);
    EXPECT_EQ(buscar_titulo("não é endereço"), std::nullopt);
    // Port 1 on the loopback: nothing listens there.
    EXPECT_EQ(buscar_titulo("http://127.0.0.1:1/", 1000ms), std::nullopt);
}

TEST_F(TituloBusca, CabecalhosDoPedido) {
    ASSERT_EQ(buscar_titulo(site->url("/eco")), "Eco");
    const auto cabecalhos = ultimo_pedido();
    ASSERT_EQ(cabecalhos.count("User-Agent"), 1u);
    EXPECT_EQ(cabecalhos.find("User-Agent")->second, AGENTE_TITULO);
    EXPECT_EQ(cabecalhos.count("Authorization"), 0u);
    EXPECT_EQ(cabecalhos.count("Cookie"), 0u);
}

// Nothing that could be a credential leaves: a cookie set on the way, a user and password in
// the address typed or in a redirect.
TEST_F(TituloBusca, NenhumaCredencial) {
    const auto porta = std::to_string(site->porta);
    for (const auto& endereco : {site->url("/biscoito"), "http://fulano:senha@127.0.0.1:" + porta + "/eco",
                                 site->url("/credenciais")}) {
        ASSERT_EQ(buscar_titulo(endereco), "Eco") << endereco;
        const auto cabecalhos = ultimo_pedido();
        EXPECT_EQ(cabecalhos.count("Authorization"), 0u) << endereco;
        EXPECT_EQ(cabecalhos.count("Cookie"), 0u) << endereco;
    }
}

TEST_F(TituloBusca, LimiteDeTempo) {
    auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(buscar_titulo(site->url("/lenta-cabeca"), 300ms), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 1500ms);

    // What arrived before the limit is still searched.
    inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(buscar_titulo(site->url("/lenta-corpo"), 300ms), "Parcial");
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 1500ms);
}

}  // namespace
}  // namespace korvane

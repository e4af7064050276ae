// The shared HTTP transport against a small site on 127.0.0.1: when the environment's proxy is
// used, handles kept with their connections, a body sent whole without a 100-continue wait, a
// sink's exception, and the limits that end a transfer (lowest speed, no byte for a while, a
// stop request, also during a host-name lookup that never ends).
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "korvane/http/parada.hpp"
#include "korvane/http/transporte.hpp"
#include "servidor_local.hpp"

// A resolver that never answers one name, as behind a network that drops DNS packets. This
// program's getaddrinfo stands before the C library's, which every other name goes on to.
namespace resolucao_presa {

constexpr std::string_view NOME = "resolucao-presa.invalid";

// Never destroyed: a lookup's thread that libcurl let go may still be waiting here at exit.
struct Estado {
    std::mutex m;
    std::condition_variable cv;
    int perguntas = 0;
    bool solta = false;
};
Estado& estado() {
    static auto* e = new Estado;
    return *e;
}

}  // namespace resolucao_presa

extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* __restrict nome,
                                                                  const char* __restrict servico,
                                                                  const addrinfo* __restrict dicas,
                                                                  addrinfo** __restrict resultado) {
    if (nome && resolucao_presa::NOME == nome) {
        auto& e = resolucao_presa::estado();
        std::unique_lock trava(e.m);
        ++e.perguntas;
        e.cv.notify_all();
        e.cv.wait_for(trava, std::chrono::seconds(10), [&e] { return e.solta; });
        return EAI_AGAIN;
    }
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(nome, servico, dicas, resultado);
}

namespace {

using namespace std::chrono_literals;
using korvane::teste::ServidorLocal;
namespace http = korvane::http;

// A TCP socket bound to a free port of 127.0.0.1, listening or not; sets `porta`.
int soquete_local(bool escutar, int& porta) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t tamanho = sizeof endereco;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0 ||
        (escutar && ::listen(fd, 16) != 0))
        throw std::runtime_error("sem soquete de teste");
    porta = ntohs(endereco.sin_port);
    return fd;
}

// A TCP socket on 127.0.0.1: listening, it counts the connections it gets and closes each at
// once (a proxy that never answers); not listening, it keeps a port where a connection is
// refused.
class Soquete {
public:
    explicit Soquete(bool escutar) : fd_(soquete_local(escutar, porta_)) {
        if (escutar) fio_ = std::thread([this] { aceitar(); });
    }
    Soquete(const Soquete&) = delete;
    Soquete& operator=(const Soquete&) = delete;
    ~Soquete() {
        parar_ = true;
        if (fio_.joinable()) fio_.join();
        ::close(fd_);
    }
    int porta() const { return porta_; }
    int conexoes() const { return conexoes_; }

private:
    void aceitar() {
        while (!parar_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int conexao = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (conexao < 0) continue;
            ++conexoes_;
            ::close(conexao);
        }
    }

    int porta_ = 0;  // before fd_, which sets it
    int fd_ = -1;
    std::thread fio_;
    std::atomic<bool> parar_ = false;
    std::atomic<int> conexoes_ = 0;
};

// A proxy on 127.0.0.1 that opens every tunnel it is asked for and then never speaks again: a
// TLS handshake through it never ends. Keeps the head of each CONNECT request.
class ProxyCalado {
public:
    ProxyCalado() : fd_(soquete_local(true, porta_)), fio_([this] { servir(); }) {}
    ProxyCalado(const ProxyCalado&) = delete;
    ProxyCalado& operator=(const ProxyCalado&) = delete;
    ~ProxyCalado() {
        parar_ = true;
        fio_.join();
        ::close(fd_);
    }
    int porta() const { return porta_; }
    std::vector<std::string> tuneis() const {
        std::lock_guard trava(m_);
        return tuneis_;
    }

private:
    void servir() {
        constexpr std::string_view FIM = "\r\n\r\n";
        constexpr std::string_view ABERTO = "HTTP/1.1 200 Connection established\r\n\r\n";
        std::vector<pollfd> fds{{fd_, POLLIN, 0}};
        std::vector<std::string> cabecas{""};
        while (!parar_) {
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                if (const int conexao = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); conexao >= 0) {
                    fds.push_back({conexao, POLLIN, 0});
                    cabecas.emplace_back();
                }
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char bytes[4096];
                const ssize_t n = ::read(fds[i].fd, bytes, sizeof bytes);
                if (n <= 0) fds[i].events = 0;  // closed by the client
                // Past the head, the tunnel's bytes are read and never answered.
                if (n <= 0 || cabecas[i].ends_with(FIM)) continue;
                cabecas[i].append(bytes, static_cast<std::size_t>(n));
                const auto fim = cabecas[i].find(FIM);
                if (fim == std::string::npos) continue;
                cabecas[i].resize(fim + FIM.size());
                {
                    std::lock_guard trava(m_);
                    tuneis_.push_back(cabecas[i]);
                }
                (void)!::write(fds[i].fd, ABERTO.data(), ABERTO.size());
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) ::close(fds[i].fd);
    }

    int porta_ = 0;  // before fd_, which sets it
    int fd_;
    mutable std::mutex m_;
    std::vector<std::string> tuneis_;
    std::atomic<bool> parar_ = false;
    std::thread fio_;
};

// Sets environment variables for one test and puts the old values back.
class Ambiente {
public:
    void definir(const char* nome, const char* valor) {
        if (!antigos_.contains(nome)) {
            const char* antigo = std::getenv(nome);
            antigos_[nome] = antigo ? std::optional<std::string>(antigo) : std::nullopt;
        }
        if (valor) ::setenv(nome, valor, 1);
        else ::unsetenv(nome);
    }
    ~Ambiente() {
        for (const auto& [nome, valor] : antigos_) {
            if (valor) ::setenv(nome.c_str(), valor->c_str(), 1);
            else ::unsetenv(nome.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> antigos_;
};

class Site {
public:
    Site() {
        auto& s = local_.servidor;
        s.Get("/porta", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        s.set_expect_100_continue_handler([this](const httplib::Request&, httplib::Response&) {
            ++pedidos_de_continue;
            return 100;
        });
        const auto eco = [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + " " + req.get_header_value("Content-Type") + "\n" + req.body, "text/plain");
        };
        s.Post("/eco", eco);
        s.Patch("/eco", eco);
        // 16 bytes at once, then one byte every 100 ms, 40 in all.
        s.Get("/gotejar", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](std::size_t enviados, httplib::DataSink& sink) {
                if (enviados == 0) return sink.write("0123456789abcdef", 16);
                if (enviados >= 40) {
                    sink.done();
                    return true;
                }
                return local_.esperar(100ms) && sink.write("x", 1);
            });
        });
        // 16 bytes, then nothing for 5 s.
        s.Get("/calar", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](std::size_t enviados, httplib::DataSink& sink) {
                if (enviados == 0) return sink.write("0123456789abcdef", 16);
                if (!local_.esperar(5s)) return false;
                sink.done();
                return true;
            });
        });
        s.Get("/rapido", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(100'000, 'r'), "text/plain");
        });
        local_.abrir();
        local_.servir();
    }
    std::string url(std::string_view caminho) const { return local_.origem() + std::string(caminho); }
    std::atomic<int> pedidos_de_continue = 0;

private:
    ServidorLocal<> local_{"o site de teste"};
};

http::Configuracao com_limite(std::chrono::milliseconds limite) {
    http::Configuracao c;
    c.limite = limite;
    return c;
}

// ---- the proxy rule ---------------------------------------------------------------------

TEST(HttpTransporte, ProxyDoAmbienteSoOndeAConfiguracaoDeixa) {
    const Soquete proxy(true);
    const Soquete fechado(false);
    const std::string endereco_proxy = "http://127.0.0.1:" + std::to_string(proxy.porta());
    Ambiente ambiente;
    for (const char* nome : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ambiente.definir(nome, endereco_proxy.c_str());
    for (const char* nome : {"no_proxy", "NO_PROXY"}) ambiente.definir(nome, nullptr);

    struct Caso {
        http::Proxy proxy;
        std::string esquema;
        bool pelo_proxy;
    };
    const Caso casos[] = {
        {http::Proxy::so_com_tls, "http", false}, {http::Proxy::so_com_tls, "https", true},
        {http::Proxy::so_com_tls, "HTTPS", true}, {http::Proxy::nunca, "http", false},
        {http::Proxy::nunca, "https", false},     {http::Proxy::do_ambiente, "http", true},
    };
    for (const auto& caso : casos) {
        auto configuracao = com_limite(5s);
        configuracao.proxy = caso.proxy;
        http::Transporte transporte(configuracao);
        http::Transferencia transferencia(transporte);
        http::Descarte descarte;
        const int antes = proxy.conexoes();
        const auto resultado = transferencia.executar(
            {.url = caso.esquema + "://127.0.0.1:" + std::to_string(fechado.porta()) + "/"}, descarte);
        EXPECT_FALSE(resultado.ok()) << caso.esquema;
        EXPECT_EQ(proxy.conexoes() - antes, caso.pelo_proxy ? 1 : 0)
            << caso.esquema << " com a regra " << static_cast<int>(caso.proxy);
    }
}

// ---- handles and requests ---------------------------------------------------------------

TEST(HttpTransporte, HandleGuardadoReusaSuaConexao) {
    const Site site;
    for (const std::size_t guardados : {std::size_t{0}, std::size_t{2}}) {
        auto configuracao = com_limite(5s);
        configuracao.guardados = guardados;
        http::Transporte transporte(configuracao);
        std::string portas[2];
        for (auto& porta : portas) {
            http::Transferencia transferencia(transporte);
            http::Coleta coleta(100);
            ASSERT_TRUE(transferencia.executar({.url = site.url("/porta")}, coleta).ok());
            porta = coleta.texto;
        }
        if (guardados == 0) EXPECT_NE(portas[0], portas[1]);
        else EXPECT_EQ(portas[0], portas[1]);
    }
}

TEST(HttpTransporte, CorpoSaiInteiroSemEsperarContinue) {
    Site site;
    // Past 1 MiB libcurl would otherwise ask for "100 Continue" and wait for it.
    const std::string corpo(1536 * 1024, 'c');
    http::Transporte transporte(com_limite(5s));
    for (const std::string_view metodo : {"POST", "PATCH"}) {
        for (const bool com_lista : {false, true}) {
            http::Transferencia transferencia(transporte);
            http::Cabecalhos cabecalhos;
            ASSERT_TRUE(cabecalhos.acrescentar("Content-Type: application/x-teste"));
            http::Coleta coleta(2 * 1024 * 1024);
            const auto resultado = transferencia.executar(
                {.url = site.url("/eco"), .metodo = metodo, .corpo = corpo, .cabecalhos = com_lista ? &cabecalhos : nullptr},
                coleta);
            ASSERT_TRUE(resultado.ok()) << resultado.erro;
            EXPECT_EQ(site.pedidos_de_continue, 0) << metodo << (com_lista ? " com lista" : " sem lista");
            // Without a list libcurl sends a form's type, which the site refuses at this size.
            if (!com_lista) continue;
            const auto quebra = coleta.texto.find('\n');
            EXPECT_EQ(coleta.texto.substr(0, quebra), std::string(metodo) + " application/x-teste");
            EXPECT_TRUE(quebra != std::string::npos && coleta.texto.compare(quebra + 1, std::string::npos, corpo) == 0)
                << metodo << ": o corpo não chegou inteiro";
        }
    }
}

TEST(HttpTransporte, ExcecaoDoReceptorVoltaDepoisDaTransferencia) {
    const Site site;
    struct Explosivo : http::Receptor {
        bool corpo(std::string_view, const http::Andamento&) override { throw std::runtime_error("do receptor"); }
    };
    http::Transporte transporte(com_limite(5s));
    http::Transferencia transferencia(transporte);
    Explosivo explosivo;
    try {
        transferencia.executar({.url = site.url("/rapido")}, explosivo);
        ADD_FAILURE() << "a exceção do receptor sumiu";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "do receptor");
    }
    // The same handle serves the next transfer.
    http::Coleta coleta(200'000);
    const auto resultado = transferencia.executar({.url = site.url("/rapido")}, coleta);
    EXPECT_TRUE(resultado.ok()) << resultado.erro;
    EXPECT_EQ(coleta.texto.size(), 100'000u);
}

// ---- limits that end a transfer ---------------------------------------------------------

TEST(HttpTransporte, LimitesQueEncerramATransferencia) {
    const Site site;
    struct Caso {
        std::string nome;
        std::string caminho;
        std::optional<http::VelocidadeMinima> velocidade_minima;
        std::optional<std::chrono::milliseconds> limite_parado;
        bool pedir_parada;
        bool ok;
        bool parado;
        bool concluir_depois_de_enviado = false;
    };
    const Caso casos[] = {
        {"rápido acima da velocidade mínima", "/rapido", http::VelocidadeMinima{1000, 1s}, {}, false, true, false},
        {"gotejar abaixo da velocidade mínima", "/gotejar", http::VelocidadeMinima{1000, 1s}, {}, false, false, false},
        {"calado além do limite sem bytes", "/calar", {}, 300ms, false, false, true},
        {"gotejar dentro do limite sem bytes", "/gotejar", {}, 1s, false, true, false},
        {"parada pedida", "/calar", {}, {}, true, false, false},
        {"parada pedida depois do envio de um pedido a concluir", "/gotejar", {}, {}, true, true, false, true},
    };
    for (const auto& caso : casos) {
        auto configuracao = com_limite(20s);
        configuracao.velocidade_minima = caso.velocidade_minima;
        configuracao.limite_parado = caso.limite_parado;
        http::Transporte transporte(configuracao);
        http::Transferencia transferencia(transporte);
        std::stop_source parada;
        std::jthread quem_para;
        if (caso.pedir_parada) quem_para = std::jthread([&parada] {
            std::this_thread::sleep_for(200ms);
            parada.request_stop();
        });
        http::Coleta coleta(1'000'000);
        const auto resultado = transferencia.executar({.url = site.url(caso.caminho),
                                                       .parada = parada.get_token(),
                                                       .concluir_depois_de_enviado = caso.concluir_depois_de_enviado},
                                                      coleta);
        EXPECT_EQ(resultado.ok(), caso.ok) << caso.nome << ": " << resultado.erro;
        EXPECT_EQ(resultado.parado, caso.parado) << caso.nome;
        if (caso.ok) {
            EXPECT_EQ(coleta.texto.size(), caso.caminho == "/gotejar" ? 40u : 100'000u) << caso.nome;
        }
    }
}

// A stop during a lookup that never ends ends the transfer at once, without waiting for the
// resolver, and sends nothing, even for a request to be seen through once sent. The thread bound
// stop (a task's) counts as the request's own.
TEST(HttpTransporte, ParadaDuranteAResolucaoNaoEsperaOResolvedor) {
    auto& presa = resolucao_presa::estado();
    http::Transporte transporte(com_limite(20s));
    http::Transferencia transferencia(transporte);
    std::stop_source parada;
    std::chrono::steady_clock::time_point parou{};
    std::jthread quem_para([&] {
        {
            std::unique_lock trava(presa.m);
            presa.cv.wait_for(trava, 10s, [&presa] { return presa.perguntas > 0; });
        }
        std::this_thread::sleep_for(100ms);
        parou = std::chrono::steady_clock::now();
        parada.request_stop();
    });
    http::Descarte descarte;
    const auto resultado = [&] {
        const http::ParadaDaThread vinculo(parada.get_token());
        return transferencia.executar(
            {.url = "http://" + std::string(resolucao_presa::NOME) + ":1/", .concluir_depois_de_enviado = true},
            descarte);
    }();
    const auto fim = std::chrono::steady_clock::now();
    quem_para.join();
    {
        std::lock_guard trava(presa.m);
        presa.solta = true;
    }
    presa.cv.notify_all();
    EXPECT_FALSE(resultado.ok());
    EXPECT_EQ(resultado.status, 0);
    EXPECT_EQ(presa.perguntas, 1);
    EXPECT_LT(fim - parou, 1500ms);
}

// Through a proxy, the CONNECT request and the TLS handshake come before the request itself:
// a stop while the tunnel's far end never answers ends even a request to be seen through once
// sent, at once, instead of when its time limit runs out.
TEST(HttpTransporte, ParadaNoTunelDoProxyCortaUmPedidoAConcluir) {
    const ProxyCalado proxy;
    const std::string endereco_proxy = "http://127.0.0.1:" + std::to_string(proxy.porta());
    Ambiente ambiente;
    for (const char* nome : {"https_proxy", "HTTPS_PROXY"}) ambiente.definir(nome, endereco_proxy.c_str());
    for (const char* nome : {"no_proxy", "NO_PROXY"}) ambiente.definir(nome, nullptr);
    http::Transporte transporte(com_limite(20s));
    http::Transferencia transferencia(transporte);
    std::stop_source parada;
    std::chrono::steady_clock::time_point parou{};
    std::jthread quem_para([&] {
        for (int i = 0; i < 1000 && proxy.tuneis().empty(); ++i) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(300ms);
        parou = std::chrono::steady_clock::now();
        parada.request_stop();
    });
    http::Descarte descarte;
    const auto resultado = [&] {
        const http::ParadaDaThread vinculo(parada.get_token());
        return transferencia.executar({.url = "https://servico.korvane-teste.example/oauth/token",
                                       .metodo = "POST",
                                       .corpo = "grant_type=refresh_token",
                                       .concluir_depois_de_enviado = true},
                                      descarte);
    }();
    const auto fim = std::chrono::steady_clock::now();
    quem_para.join();
    EXPECT_FALSE(resultado.ok());
    const auto tuneis = proxy.tuneis();
    ASSERT_EQ(tuneis.size(), 1u);
    EXPECT_TRUE(tuneis[0].starts_with("CONNECT servico.korvane-teste.example:443 HTTP/1.1\r\n")) << tuneis[0];
    EXPECT_LT(fim - parou, 1500ms);
}

}  // namespace

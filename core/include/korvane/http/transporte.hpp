// The HTTP transport that core's clients share (service, page title, OAuth, local model,
// updates): libcurl handles kept in a pool and lent one transfer at a time, the request's header
// list, limits of time, size and speed, proxy, TLS and redirect settings, and the answer streamed
// to a sink. A client states only what differs from Configuracao's defaults.
//
// Made here once for every client: TLS certificate and host-name checks always on, never any
// verbose output (tokens travel in headers and bodies), no ~/.netrc, no signals, no wait for
// "100 Continue" before a body, and the environment's proxy only as the client's Proxy setting
// allows (by default only for https addresses, so a credential over plain http never passes a
// proxy). Error texts are libcurl's text for the failure's code, which never names a host.
//
// A Transporte may be used from any number of threads at once; a Transferencia, a Cabecalhos and
// a Receptor belong to one thread. Nothing throws out of the transport but std::bad_alloc and
// what a Receptor throws (rethrown once the transfer has stopped). Only core's clients use it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

struct curl_slist;

namespace korvane::http {

// Starts libcurl once for the process; the transport calls it itself, and a client calls it
// before it uses libcurl's address parser.
void iniciar();

// "KorvaneDesktop/<version>", the program's User-Agent.
const std::string& agente_programa();

// When the proxy that the environment names (http_proxy, https_proxy, all_proxy) is used.
enum class Proxy : std::uint8_t {
    so_com_tls,   // only for an https address: under TLS a proxy cannot read what travels
    nunca,        // never: the server is reached directly
    do_ambiente,  // whenever the environment names one (nothing secret travels)
};

// A transfer slower than `bytes_por_segundo` on average for `periodo` fails.
struct VelocidadeMinima {
    std::uint64_t bytes_por_segundo = 0;
    std::chrono::seconds periodo{0};
};

// What a client sets once for all its transfers.
struct Configuracao {
    std::string agente = agente_programa();  // User-Agent; empty: none is sent
    std::string protocolos = "http,https";   // schemes allowed, for the address and redirects
    Proxy proxy = Proxy::so_com_tls;
    long redirecionamentos = 0;                   // followed at most; 0: a 3xx is the answer
    std::chrono::milliseconds limite{0};          // whole transfer, connecting to the last byte; 0: none
    std::chrono::milliseconds limite_conexao{0};  // connecting; 0: libcurl's own
    // No byte received for this long ends the transfer (Resultado::parado).
    std::optional<std::chrono::milliseconds> limite_parado{};
    std::optional<VelocidadeMinima> velocidade_minima{};
    std::string autoridades{};  // certificate file trusted instead of the system's store
    // Idle handles kept for later transfers (each keeps its open connections); 0: every
    // transfer gets a fresh handle.
    std::size_t guardados = 0;
};

// Request header lines ("Nome: valor"; "Nome:" alone removes a header libcurl would add).
class Cabecalhos {
public:
    Cabecalhos() = default;
    Cabecalhos(const Cabecalhos&) = delete;
    Cabecalhos& operator=(const Cabecalhos&) = delete;
    ~Cabecalhos();
    // false when there was no memory for the line (the list is as it was).
    bool acrescentar(const std::string& linha);
    curl_slist* lista() const { return lista_; }

private:
    curl_slist* lista_ = nullptr;
};

struct Pedido {
    std::string url;
    std::string_view metodo = "GET";  // with a body: POST unless another method is named
    // Sent as it is; it must live until executar returns.
    std::optional<std::string_view> corpo{};
    Cabecalhos* cabecalhos = nullptr;  // a body adds "Expect:" to it
    std::optional<std::chrono::milliseconds> limite{};  // instead of the configuration's
    // An answer that announces or grows past this many bytes fails (Resultado::tamanho_excedido).
    std::optional<std::uint64_t> tamanho_maximo{};
    // A stop request ends the transfer, as does one of the stop bound to the thread
    // (ParadaDaThread, korvane/http/parada.hpp); one made before the transfer starts sends nothing.
    std::stop_token parada{};
    // Once the request itself has begun to leave (the lookup, the connection, a proxy's tunnel
    // and the TLS handshake are over), neither stop ends the transfer, only its time limits do:
    // for a request whose answer must not be lost once the server may have acted on it (a token
    // refresh spends the old refresh token). A stop that comes before then ends the transfer as
    // any other and keeps the request from being sent.
    bool concluir_depois_de_enviado = false;
};

// What a sink may ask about the answer while it arrives.
class Andamento {
public:
    long status() const;  // of the answer being received; 0 before its status line
    // Its Content-Length; one of 2^63 or more, however many digits, reads as the largest value.
    std::optional<std::uint64_t> tamanho_anunciado() const;

private:
    friend class Transferencia;
    explicit Andamento(void* h) : h_(h) {}
    void* h_;
};

// Where an answer goes. Each call may answer false to end the transfer there.
class Receptor {
public:
    virtual ~Receptor() = default;
    // Every line of every answer head, the blank line that ends it included.
    virtual bool linha(std::string_view linha, const Andamento& andamento);
    // The end of each answer head that is not 1xx (a redirect's too when the transport follows
    // it); called before the first piece of a body at the latest, and after a transfer that
    // ended without it.
    virtual bool cabeca(const Andamento& andamento);
    // The body, piece by piece.
    virtual bool corpo(std::string_view pedaco, const Andamento& andamento) = 0;
};

// Keeps the body in memory, at most `maximo` bytes: a longer one ends the transfer and sets
// `excedido`.
class Coleta : public Receptor {
public:
    explicit Coleta(std::uint64_t maximo) : maximo_(maximo) {}
    bool corpo(std::string_view pedaco, const Andamento& andamento) override;
    std::string texto;
    bool excedido = false;

private:
    std::uint64_t maximo_;
};

// Reads the body and drops it.
class Descarte : public Receptor {
public:
    bool corpo(std::string_view, const Andamento&) override { return true; }
};

struct Resultado {
    bool montado = true;       // false: the transfer could not be set up and nothing was sent
    std::string_view erro{};   // libcurl's text for a failed transfer or set-up; empty on success
    long status = 0;           // of the last answer; 0 when none came
    bool parado = false;       // limite_parado ran out
    bool lento = false;        // slower than velocidade_minima for its whole period
    bool esgotado = false;     // the whole transfer's time limit ran out
    bool tamanho_excedido = false;
    bool ok() const { return montado && erro.empty(); }
    // What a transfer that could not be set up gives.
    static Resultado nao_montado();
};

// One client's settings and its pool of idle handles.
class Transporte {
public:
    explicit Transporte(Configuracao configuracao);
    Transporte(const Transporte&) = delete;
    Transporte& operator=(const Transporte&) = delete;
    ~Transporte();
    const Configuracao& configuracao() const { return configuracao_; }

private:
    friend class Transferencia;
    void* pegar();
    void devolver(void* h);

    const Configuracao configuracao_;
    std::mutex mutex_;
    std::vector<void*> livres_;
};

// A handle lent by a Transporte for one or more transfers in turn; it goes back when this ends.
class Transferencia {
public:
    explicit Transferencia(Transporte& transporte);
    Transferencia(const Transferencia&) = delete;
    Transferencia& operator=(const Transferencia&) = delete;
    ~Transferencia();
    // false: no handle could be made, and executar sends nothing.
    bool pronta() const { return h_ != nullptr; }
    Resultado executar(const Pedido& pedido, Receptor& receptor);
    // The value of the first header with this name in the last answer.
    std::optional<std::string> cabecalho(const char* nome) const;

private:
    Transporte& transporte_;
    void* h_;
    bool usada_ = false;
};

}  // namespace korvane::http

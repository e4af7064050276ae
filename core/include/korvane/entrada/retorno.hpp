// The sign-in's loopback listener: a minimal HTTP/1.1 server on 127.0.0.1 that waits for the
// browser to come back from the service's authorization page with a code (or a refusal) and
// the sign-in's state. Connections are served one at a time; each gets a small HTML page and is
// closed. Requests with another state, another path or no code are answered and ignored.
//
// The socket is close-on-exec (a browser started meanwhile does not inherit it) and bound to
// 127.0.0.1 only. A connection's request head must arrive within one deadline counted from its
// accept, so a slow peer cannot hold the listener; every wait also ends at the sign-in's own
// time limit and on its cancellation. Blocking: run it on a worker.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "korvane/entrada/oauth.hpp"

namespace korvane {

// Bytes of a request head that are read; the rest is ignored.
inline constexpr std::size_t TAMANHO_CABECA = 8192;
// Time a connection has to send its request head, from its accept.
inline constexpr std::chrono::seconds LIMITE_CABECA{5};

// What one request gets and whether it ends the wait.
struct DecisaoRetorno {
    enum class Fim : std::uint8_t { continuar, codigo, negado };
    std::uint16_t status = 400;
    std::string_view mensagem;
    Fim fim = Fim::continuar;
    std::string codigo{};
};

// Decides the answer to one request head (the bytes as received, at most TAMANHO_CABECA).
DecisaoRetorno decidir_retorno(std::string_view cabeca, std::string_view estado_esperado);
// The answer's bytes: status line, four headers, the page with the message.
std::string resposta_retorno(std::uint16_t status, std::string_view mensagem);
// The value of the first pair named `nome` of a query (form-decoded, lossy UTF-8); none when
// no pair has that name.
std::optional<std::string> parametro_consulta(std::string_view consulta, std::string_view nome);

class OuvinteRetorno {
public:
    using Relogio = std::chrono::steady_clock;

    // A listener on 127.0.0.1 with a port chosen by the system.
    static std::expected<OuvinteRetorno, ErroOAuth> abrir();

    OuvinteRetorno(OuvinteRetorno&& outro) noexcept;
    OuvinteRetorno& operator=(OuvinteRetorno&&) = delete;
    OuvinteRetorno(const OuvinteRetorno&) = delete;
    ~OuvinteRetorno();

    std::uint16_t porta() const { return porta_; }

    // Serves connections until one carries the state with a code (the code) or a refusal
    // (Negado). TempoEsgotado at `prazo`, Cancelado as soon as `cancelado()` is true (it is
    // asked at least every 50 ms), Local when accepting fails for good. Passing failures of
    // accept (interrupted, aborted connection, no descriptor free for a moment) do not end it.
    std::expected<std::string, ErroOAuth> escutar(std::string_view estado, Relogio::time_point prazo,
                                                  const std::function<bool()>& cancelado,
                                                  std::chrono::milliseconds limite_cabeca = LIMITE_CABECA);

    // Closes the port: no further connection is accepted.
    void fechar();

private:
    OuvinteRetorno(int fd, std::uint16_t porta) : fd_(fd), porta_(porta) {}
    int fd_ = -1;
    std::uint16_t porta_ = 0;
};

}  // namespace korvane

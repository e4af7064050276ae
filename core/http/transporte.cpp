// The shared HTTP transport over libcurl: the pool, the options every transfer gets, the
// callbacks that feed a Receptor, and the watch on a stalled or stopped transfer (its own stop
// and the stop of the task running on the thread).
#include "korvane/http/transporte.hpp"

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>

#include "korvane/http/parada.hpp"

#ifndef KORVANE_VERSAO
#error "KORVANE_VERSAO must name the program version"
#endif

namespace korvane::http {

namespace {

thread_local std::stop_token parada_vinculada;

bool https(std::string_view url) {
    constexpr std::string_view ESQUEMA = "https:";
    if (url.size() < ESQUEMA.size()) return false;
    for (std::size_t i = 0; i < ESQUEMA.size(); ++i) {
        const char c = url[i];
        const char baixa = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (baixa != ESQUEMA[i]) return false;
    }
    return true;
}

// What the callbacks of one transfer share.
struct Estado {
    CURL* h;
    Receptor& receptor;
    Andamento andamento;
    bool cabeca_lida = false;  // the head of the answer being received has ended
    std::exception_ptr excecao{};
    std::stop_token parada{};
    std::stop_token parada_da_tarefa{};
    std::optional<std::chrono::milliseconds> limite_parado{};
    bool concluir_depois_de_enviado = false;
    bool pedido_saindo = false;  // the request itself has begun to leave (see ao_pedido_pronto)
    curl_off_t ultimo = -1;
    std::chrono::steady_clock::time_point desde = std::chrono::steady_clock::now();
    bool parou = false;

    bool parada_pedida() const { return parada.stop_requested() || parada_da_tarefa.stop_requested(); }

    // Whether a stop may still end the transfer: always, unless the request must be seen
    // through once it has begun to leave. The name lookup, the connection, a proxy's tunnel and
    // the TLS handshake come before that and are cut as in any transfer.
    bool pode_parar() const { return !concluir_depois_de_enviado || !pedido_saindo; }

    // A head has ended: a 1xx one is followed by another, any other is the answer's.
    bool fim_da_cabeca() {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 100 && status <= 199) return true;
        cabeca_lida = true;
        return receptor.cabeca(andamento);
    }
};

// A sink's exception must not cross libcurl: it is kept, the transfer stops, and executar
// throws it again.
std::size_t ao_cabecalho(char* dados, std::size_t, std::size_t n, void* usuario) {
    auto& e = *static_cast<Estado*>(usuario);
    try {
        const std::string_view linha(dados, n);
        if (!e.receptor.linha(linha, e.andamento)) return 0;
        if (linha.starts_with("HTTP/")) {
            e.cabeca_lida = false;
        } else if (linha == "\r\n" || linha == "\n") {
            if (!e.fim_da_cabeca()) return 0;
        }
        return n;
    } catch (...) {
        e.excecao = std::current_exception();
        return 0;
    }
}

std::size_t ao_corpo(char* dados, std::size_t, std::size_t n, void* usuario) {
    auto& e = *static_cast<Estado*>(usuario);
    try {
        if (!e.cabeca_lida && !e.fim_da_cabeca()) return 0;
        return e.receptor.corpo(std::string_view(dados, n), e.andamento) ? n : 0;
    } catch (...) {
        e.excecao = std::current_exception();
        return 0;
    }
}

int ao_progresso(void* usuario, curl_off_t, curl_off_t recebidos, curl_off_t, curl_off_t) {
    auto& e = *static_cast<Estado*>(usuario);
    if (e.parada_pedida() && e.pode_parar()) return 1;
    if (!e.limite_parado) return 0;
    const auto agora = std::chrono::steady_clock::now();
    if (recebidos != e.ultimo) {
        e.ultimo = recebidos;
        e.desde = agora;
    } else if (agora - e.desde > *e.limite_parado) {
        e.parou = true;
        return 1;
    }
    return 0;
}

// libcurl calls this once the connection is ready for the request (after the lookup, the
// connection, a proxy's CONNECT and the TLS handshake) and before it writes the request's first
// byte: the last moment a stop still keeps the request from leaving.
int ao_pedido_pronto(void* usuario, char*, char*, int, int) {
    auto& e = *static_cast<Estado*>(usuario);
    if (e.parada_pedida()) return CURL_PREREQFUNC_ABORT;
    e.pedido_saindo = true;
    return CURL_PREREQFUNC_OK;
}

}  // namespace

ParadaDaThread::ParadaDaThread(std::stop_token parada)
    : anterior_(std::exchange(parada_vinculada, std::move(parada))) {}

ParadaDaThread::~ParadaDaThread() { parada_vinculada = std::move(anterior_); }

std::stop_token parada_da_thread() { return parada_vinculada; }

void iniciar() {
    static std::once_flag uma_vez;
    std::call_once(uma_vez, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

const std::string& agente_programa() {
    static const std::string agente = "KorvaneDesktop/" KORVANE_VERSAO;
    return agente;
}

// ---- header list ------------------------------------------------------------------------

Cabecalhos::~Cabecalhos() { curl_slist_free_all(lista_); }

bool Cabecalhos::acrescentar(const std::string& linha) {
    curl_slist* nova = curl_slist_append(lista_, linha.c_str());
    if (!nova) return false;
    lista_ = nova;
    return true;
}

// ---- sinks ------------------------------------------------------------------------------

long Andamento::status() const {
    long status = 0;
    curl_easy_getinfo(static_cast<CURL*>(h_), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// libcurl keeps a length of up to 2^63 - 1 and drops a longer one as if none were stated; the
// header itself still tells that one was, and any run of digits past that is over every limit.
std::optional<std::uint64_t> Andamento::tamanho_anunciado() const {
    CURL* h = static_cast<CURL*>(h_);
    curl_off_t tamanho = -1;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &tamanho) == CURLE_OK && tamanho >= 0)
        return static_cast<std::uint64_t>(tamanho);
    curl_header* cabecalho = nullptr;
    if (curl_easy_header(h, "Content-Length", 0, CURLH_HEADER, -1, &cabecalho) != CURLHE_OK || !cabecalho ||
        !cabecalho->value)
        return std::nullopt;
    std::string_view valor = cabecalho->value;
    if (valor.starts_with('+')) valor.remove_prefix(1);
    std::size_t digitos = 0;
    while (digitos < valor.size() && valor[digitos] >= '0' && valor[digitos] <= '9') ++digitos;
    if (digitos == 0) return std::nullopt;
    // Leading zeros say nothing of the size.
    std::string_view numero = valor.substr(0, digitos);
    while (numero.size() > 1 && numero.front() == '0') numero.remove_prefix(1);
    constexpr std::string_view MAIOR_GUARDADO = "9223372036854775807";
    if (numero.size() < MAIOR_GUARDADO.size() ||
        (numero.size() == MAIOR_GUARDADO.size() && numero <= MAIOR_GUARDADO))
        return std::nullopt;
    return std::numeric_limits<std::uint64_t>::max();
}

bool Receptor::linha(std::string_view, const Andamento&) { return true; }
bool Receptor::cabeca(const Andamento&) { return true; }

bool Coleta::corpo(std::string_view pedaco, const Andamento&) {
    if (texto.size() + pedaco.size() > maximo_) {
        excedido = true;
        return false;
    }
    texto.append(pedaco);
    return true;
}

Resultado Resultado::nao_montado() {
    Resultado resultado;
    resultado.montado = false;
    resultado.erro = curl_easy_strerror(CURLE_FAILED_INIT);
    return resultado;
}

// ---- pool -------------------------------------------------------------------------------

Transporte::Transporte(Configuracao configuracao) : configuracao_(std::move(configuracao)) { iniciar(); }

Transporte::~Transporte() {
    for (void* h : livres_) curl_easy_cleanup(h);
}

void* Transporte::pegar() {
    {
        std::lock_guard trava(mutex_);
        if (!livres_.empty()) {
            void* h = livres_.back();
            livres_.pop_back();
            return h;
        }
    }
    return curl_easy_init();
}

// The handle's options point into the finished transfer's buffers: they are cleared (its
// connections stay) before it waits in the pool.
void Transporte::devolver(void* h) {
    if (configuracao_.guardados > 0) {
        curl_easy_reset(h);
        std::lock_guard trava(mutex_);
        if (livres_.size() < configuracao_.guardados) {
            livres_.push_back(h);
            return;
        }
    }
    curl_easy_cleanup(h);
}

// ---- one transfer -----------------------------------------------------------------------

Transferencia::Transferencia(Transporte& transporte) : transporte_(transporte), h_(transporte.pegar()) {}

Transferencia::~Transferencia() {
    if (h_) transporte_.devolver(h_);
}

std::optional<std::string> Transferencia::cabecalho(const char* nome) const {
    curl_header* cabecalho = nullptr;
    if (!h_ || curl_easy_header(h_, nome, 0, CURLH_HEADER, -1, &cabecalho) != CURLHE_OK || !cabecalho)
        return std::nullopt;
    return std::string(cabecalho->value ? cabecalho->value : "");
}

Resultado Transferencia::executar(const Pedido& pedido, Receptor& receptor) {
    if (!h_) return Resultado::nao_montado();
    CURL* h = h_;
    // A handle used before on this loan starts again from libcurl's defaults (its connections
    // stay).
    if (usada_) curl_easy_reset(h);
    usada_ = true;

    Resultado resultado;
    // A transfer whose stop came before it started is not sent.
    const std::stop_token parada_da_tarefa = parada_vinculada;
    if (pedido.parada.stop_requested() || parada_da_tarefa.stop_requested()) {
        resultado.erro = curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK);
        return resultado;
    }
    const Configuracao& c = transporte_.configuracao_;
    Estado estado{h, receptor, Andamento(h)};
    estado.parada = pedido.parada;
    estado.parada_da_tarefa = parada_da_tarefa;
    estado.limite_parado = c.limite_parado;
    estado.concluir_depois_de_enviado = pedido.concluir_depois_de_enviado;

    Cabecalhos proprios;
    Cabecalhos* cabecalhos = pedido.cabecalhos;
    if (pedido.corpo) {
        if (!cabecalhos) cabecalhos = &proprios;
        if (!cabecalhos->acrescentar("Expect:")) return Resultado::nao_montado();
    }

    const std::string metodo(pedido.metodo);
    const auto limite = pedido.limite.value_or(c.limite);
    bool ok = curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_VERBOSE, 0L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_URL, pedido.url.c_str()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, c.protocolos.c_str()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, c.protocolos.c_str()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, c.redirecionamentos > 0 ? 1L : 0L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ao_cabecalho) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_HEADERDATA, &estado) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ao_corpo) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_WRITEDATA, &estado) == CURLE_OK;
    // A transfer ended while its host name is being looked up does not wait for the lookup (a
    // resolver that never answers would hold it, and a quit, until the system's resolver gives
    // up); the lookup's thread finishes alone.
    ok = ok && curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;
    if (pedido.concluir_depois_de_enviado)
        ok = ok && curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, ao_pedido_pronto) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_PREREQDATA, &estado) == CURLE_OK;
    if (c.redirecionamentos > 0) ok = ok && curl_easy_setopt(h, CURLOPT_MAXREDIRS, c.redirecionamentos) == CURLE_OK;
    if (!c.agente.empty()) ok = ok && curl_easy_setopt(h, CURLOPT_USERAGENT, c.agente.c_str()) == CURLE_OK;
    if (!c.autoridades.empty()) ok = ok && curl_easy_setopt(h, CURLOPT_CAINFO, c.autoridades.c_str()) == CURLE_OK;
    // An empty proxy name turns off every proxy, the environment's included.
    if (c.proxy == Proxy::nunca || (c.proxy == Proxy::so_com_tls && !https(pedido.url)))
        ok = ok && curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK;
    if (limite.count() > 0)
        ok = ok && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limite.count())) == CURLE_OK;
    if (c.limite_conexao.count() > 0)
        ok = ok &&
             curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(c.limite_conexao.count())) == CURLE_OK;
    if (c.velocidade_minima) {
        ok = ok &&
             curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(c.velocidade_minima->bytes_por_segundo)) ==
                 CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(c.velocidade_minima->periodo.count())) ==
                 CURLE_OK;
    }
    if (pedido.tamanho_maximo)
        ok = ok && curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*pedido.tamanho_maximo)) ==
                       CURLE_OK;
    if (c.limite_parado || pedido.parada.stop_possible() || parada_da_tarefa.stop_possible()) {
        ok = ok && curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, ao_progresso) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_XFERINFODATA, &estado) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    }
    if (cabecalhos) ok = ok && curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos->lista()) == CURLE_OK;
    if (pedido.corpo) {
        const char* dados = pedido.corpo->data() ? pedido.corpo->data() : "";
        ok = ok &&
             curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(pedido.corpo->size())) ==
                 CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_POSTFIELDS, dados) == CURLE_OK;
        if (metodo != "POST") ok = ok && curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, metodo.c_str()) == CURLE_OK;
    } else if (metodo == "GET") {
        ok = ok && curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    } else {
        ok = ok && curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, metodo.c_str()) == CURLE_OK;
    }
    if (!ok) return Resultado::nao_montado();

    const auto inicio = std::chrono::steady_clock::now();
    const CURLcode rc = curl_easy_perform(h);
    const auto duracao = std::chrono::steady_clock::now() - inicio;
    if (rc == CURLE_OK && !estado.cabeca_lida && !estado.excecao) {
        try {
            estado.fim_da_cabeca();
        } catch (...) {
            estado.excecao = std::current_exception();
        }
    }
    if (estado.excecao) std::rethrow_exception(estado.excecao);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resultado.status);
    if (rc != CURLE_OK) resultado.erro = curl_easy_strerror(rc);
    resultado.parado = estado.parou;
    // libcurl gives one code for its three clocks: the whole limit ran out when the transfer
    // lasted that long (give or take the difference of libcurl's clock and ours, within 2 %);
    // otherwise, once the request was sent, the lowest speed did (connecting has its own limit
    // and no speed check).
    if (rc == CURLE_OPERATION_TIMEDOUT) {
        curl_off_t enviado = 0;
        curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &enviado);
        if (limite.count() > 0 && duracao >= limite - limite / 50)
            resultado.esgotado = true;
        else if (c.velocidade_minima && enviado > 0)
            resultado.lento = true;
    }
    resultado.tamanho_excedido = rc == CURLE_FILESIZE_EXCEEDED;
    return resultado;
}

}  // namespace korvane::http

// Note-file upload and download against the local service double, and the download's size
// limit against a bare loopback responder that can lie about or leave out the length.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "cliente_duplo.hpp"
#include "duplo_servico.hpp"
#include "korvane/servico/api.hpp"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using teste::DuploServico;
using teste::Falha;

// The fixture's double requires this bearer key, and the fixture's client sends it.
constexpr const char* CHAVE = "chave-arquivos";
constexpr std::string_view PASSA_DE_10_MB = "O arquivo passa de 10 MB.";
constexpr std::string_view NAO_E_PDF = "O servidor não devolveu um PDF nem uma imagem.";

// Builds an ArquivoDuplo to seed the double's stored files.
teste::ArquivoDuplo arquivo_duplo(std::string nome, std::string bytes) {
    teste::ArquivoDuplo arquivo;
    arquivo.nome = std::move(nome);
    arquivo.bytes = std::move(bytes);
    return arquivo;
}

std::vector<std::uint8_t> bytes_de(std::string_view texto) { return {texto.begin(), texto.end()}; }

// Starts with a PDF header and pads with 'x' up to the requested size. Example: pdf_de(300) is
// "%PDF-1.7\n" followed by 291 'x', 300 bytes in all.
std::string pdf_de(std::size_t tamanho) {
    std::string pdf = "%PDF-1.7\n";
    pdf.resize(tamanho, 'x');
    return pdf;
}

// Sets the double's quota to 100 MiB (104857600 bytes). `cliente` is a member, so it is built
// after the base and the double's origin already exists when it is read.
class ApiArquivos : public teste::ClienteContraDuplo {
protected:
    ApiArquivos() : ClienteContraDuplo(CHAVE) {
        duplo.definir_cota(100ull * 1024 * 1024);
    }

    ClienteApi cliente = criar_cliente_api(CHAVE, duplo.origem());
};

std::string texto(const ErroApi& erro) { return exibir_erro_api(erro); }

// Without a folder, the form's first part is "pasta" with the value "sem-pasta". The double quotes
// in the file name reach the filename parameter as underscores.
TEST_F(ApiArquivos, EnviarSemPastaEComPasta) {
    const auto pasta = duplo.adicionar_pasta("Docs");
    const std::string pdf = pdf_de(300);
    auto enviado = cliente.enviar_arquivo_nota("relatório \"final\".pdf", bytes_de(pdf), std::nullopt);
    ASSERT_TRUE(enviado) << texto(enviado.error());
    auto pedido = ultima();
    EXPECT_EQ(pedido.metodo, "POST");
    EXPECT_EQ(pedido.alvo, "/api/v1/arquivos-notas");
    const auto tipo = pedido.cabecalho("Content-Type").value_or("");
    ASSERT_TRUE(tipo.starts_with("multipart/form-data; boundary=----korvane")) << tipo;
    // The boundary is everything after the first '=' in the Content-Type.
    const std::string fronteira = tipo.substr(tipo.find("=") + 1);
    EXPECT_EQ(pedido.corpo.find("--" + fronteira + "\r\nContent-Disposition: form-data; name=\"pasta\"\r\n\r\nsem-pasta\r\n"),
              0u);
    EXPECT_NE(pedido.corpo.find("filename=\"relatório _final_.pdf\"\r\nContent-Type: application/pdf\r\n\r\n" + pdf),
              std::string::npos);
    EXPECT_EQ(pedido.cabecalho("Authorization"), std::string("Bearer ") + CHAVE);
    EXPECT_EQ(enviado->tipo, "application/pdf");
    EXPECT_EQ(enviado->tamanho, 300u);
    EXPECT_EQ(enviado->pasta, std::nullopt);
    ASSERT_NE(duplo.conta().arquivo(enviado->id), nullptr);
    EXPECT_EQ(duplo.conta().arquivo(enviado->id)->bytes, pdf);

    // The folder id goes to the form as its decimal text, and the reply carries the folder back
    // with its name.
    auto na_pasta = cliente.enviar_arquivo_nota("b.pdf", bytes_de(pdf), std::to_string(pasta));
    ASSERT_TRUE(na_pasta) << texto(na_pasta.error());
    EXPECT_NE(ultima().corpo.find("name=\"pasta\"\r\n\r\n" + std::to_string(pasta) + "\r\n"), std::string::npos);
    EXPECT_EQ(na_pasta->pasta, (PastaRef{pasta, "Docs"}));
}

// A text file is refused, and the service's message reaches the caller as Invalido.
TEST_F(ApiArquivos, EnvioRecusadoPeloServico) {
    auto recusado = cliente.enviar_arquivo_nota("a.txt", bytes_de("só texto"), std::nullopt);
    ASSERT_FALSE(recusado);
    EXPECT_EQ(recusado.error(), ErroApi{erro_api::Invalido{"Envie um PDF ou uma imagem (JPEG, PNG, WebP ou GIF)."}});
}

// The first request, made with the old token, is followed by a second one after renewal. The two
// must use different boundaries while keeping the same body length, which shows the body was built
// again rather than resent.
TEST_F(ApiArquivos, RepeticaoMontaCorpoNovo) {
    duplo.adicionar_chave("token-novo");
    ClienteApi sessao = com_renovacao(criar_cliente_api("token-velho", duplo.origem()),
                                      []() -> std::optional<std::string> { return "token-novo"; });
    ASSERT_TRUE(sessao.enviar_arquivo_nota("a.pdf", bytes_de(pdf_de(50)), std::nullopt));
    const auto pedidos = duplo.requisicoes();
    ASSERT_EQ(pedidos.size(), 2u);
    const auto primeiro = pedidos[0].cabecalho("Content-Type").value_or("");
    const auto segundo = pedidos[1].cabecalho("Content-Type").value_or("");
    EXPECT_NE(primeiro, segundo);
    EXPECT_EQ(pedidos[0].corpo.size(), pedidos[1].corpo.size());
}

TEST_F(ApiArquivos, BaixarArquivoGuardado) {
    // The length is given explicitly, so the string is exactly the 8 signature bytes followed by
    // "resto".
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "resto";
    const auto id = duplo.adicionar_arquivo(arquivo_duplo("f.png", png));
    auto baixado = cliente.baixar_arquivo_nota(id);
    ASSERT_TRUE(baixado) << texto(baixado.error());
    EXPECT_EQ(*baixado, bytes_de(png));
    const auto pedido = ultima();
    EXPECT_EQ(pedido.metodo, "GET");
    EXPECT_EQ(pedido.alvo, "/api/v1/arquivos-notas/" + std::to_string(id));
    EXPECT_EQ(pedido.cabecalho("Accept"), "application/json");
}

// The limit is inclusive: a body of exactly LIMITE_ARQUIVO_NOTA bytes is accepted, and one byte
// more is refused with the size message.
TEST_F(ApiArquivos, LimitesERecusasDoDownload) {
    responder(200, pdf_de(LIMITE_ARQUIVO_NOTA), "application/pdf");
    auto exato = cliente.baixar_arquivo_nota(1);
    ASSERT_TRUE(exato) << texto(exato.error());
    EXPECT_EQ(exato->size(), LIMITE_ARQUIVO_NOTA);

    responder(200, pdf_de(LIMITE_ARQUIVO_NOTA + 1), "application/pdf");
    auto grande = cliente.baixar_arquivo_nota(1);
    ASSERT_FALSE(grande);
    EXPECT_EQ(grande.error(), ErroApi{erro_api::Invalido{std::string(PASSA_DE_10_MB)}});

    // With a text/html type, an HTML page, an empty body and a bare "%PDF" are all refused with
    // the same message.
    for (const std::string& corpo : {std::string("<html>erro</html>"), std::string(), std::string("%PDF")}) {
        responder(200, corpo, "text/html");
        auto html = cliente.baixar_arquivo_nota(1);
        ASSERT_FALSE(html) << corpo;
        EXPECT_EQ(html.error(), ErroApi{erro_api::Invalido{std::string(NAO_E_PDF)}}) << corpo;
    }

    // An id the double does not hold must surface as NaoEncontrado, not as Invalido.
    auto sumido = cliente.baixar_arquivo_nota(424242);
    ASSERT_FALSE(sumido);
    EXPECT_TRUE(sumido.error().eh<erro_api::NaoEncontrado>()) << texto(sumido.error());

    // An error status wins over the size: its body is an ordinary error body.
    responder(500, R"({"message":"quebrou"})", "application/json");
    auto quebrado = cliente.baixar_arquivo_nota(1);
    ASSERT_FALSE(quebrado);
    EXPECT_EQ(texto(quebrado.error()), "erro 500 do servidor: quebrou");
}

// A one-connection HTTP responder on 127.0.0.1 that writes a fixed head and then, for a
// chunked body, keeps sending chunks until the client goes away or `maximo` bytes are out.
class RespondedorCru {
public:
    // Binds port 0 on loopback, so the kernel picks a free port and getsockname reads it back. The
    // thread starts last, after porta_ is set.
    RespondedorCru(std::string cabeca, bool em_pedacos, std::size_t maximo)
        : cabeca_(std::move(cabeca)), em_pedacos_(em_pedacos), maximo_(maximo) {
        escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in endereco{};
        endereco.sin_family = AF_INET;
        endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t tamanho = sizeof endereco;
        if (::bind(escuta_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
            ::listen(escuta_, 1) != 0 ||
            ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0)
            throw std::runtime_error("socket");
        porta_ = ntohs(endereco.sin_port);
        fio_ = std::thread([this] { atender(); });
    }
    // Shutting down the listening socket lets a thread still blocked in accept return, so join
    // does not wait for a client that never connects.
    ~RespondedorCru() {
        ::shutdown(escuta_, SHUT_RDWR);
        fio_.join();
        ::close(escuta_);
    }

    std::string origem() const { return "http://127.0.0.1:" + std::to_string(porta_); }
    std::size_t enviados() const { return enviados_; }

private:
    // Reads only up to the end of the request headers and discards them. The answer is the same
    // whatever was asked.
    void atender() {
        const int conexao = ::accept(escuta_, nullptr, nullptr);
        if (conexao < 0) return;
        // Five-second receive and send timeouts bound each blocking call, so a client that stalls
        // cannot hold the thread forever.
        timeval espera{5, 0};
        ::setsockopt(conexao, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
        ::setsockopt(conexao, SOL_SOCKET, SO_SNDTIMEO, &espera, sizeof espera);
        std::string pedido;
        char buffer[4096];
        while (pedido.find("\r\n\r\n") == std::string::npos) {
            const auto lidos = ::recv(conexao, buffer, sizeof buffer, 0);
            if (lidos <= 0) break;
            pedido.append(buffer, static_cast<std::size_t>(lidos));
        }
        enviar(conexao, cabeca_);
        if (em_pedacos_) {
            // The size line "10000" is hexadecimal, 65536, matching the 0x10000 bytes of data in
            // each chunk.
            const std::string pedaco = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
            bool primeiro = true;
            while (enviados_ < maximo_) {
                const std::string envio =
                    primeiro ? "10000\r\n%PDF-" + std::string(0x10000 - 5, 'x') + "\r\n" : pedaco;
                primeiro = false;
                if (!enviar(conexao, envio)) break;
                // Counts only data bytes, not chunk framing, and the count goes up only after a
                // whole chunk is sent.
                enviados_ += 0x10000;
            }
            // The closing zero chunk goes out only when every byte was sent. A client that hung up
            // early gets none.
            if (enviados_ >= maximo_) enviar(conexao, "0\r\n\r\n");
        } else {
            // Announced length, no body: whoever waits for it waits until the client gives up.
            char descarte[256];
            // No body is ever written. The loop just waits for the client to close or for the
            // receive timeout.
            while (::recv(conexao, descarte, sizeof descarte, 0) > 0) {
            }
        }
        ::close(conexao);
    }

    // Loops over partial sends. MSG_NOSIGNAL makes a closed peer show up as a failed send instead
    // of raising SIGPIPE.
    static bool enviar(int conexao, const std::string& dados) {
        std::size_t feito = 0;
        while (feito < dados.size()) {
            const auto n = ::send(conexao, dados.data() + feito, dados.size() - feito, MSG_NOSIGNAL);
            if (n <= 0) return false;
            feito += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::string cabeca_;
    bool em_pedacos_;
    std::size_t maximo_;
    int escuta_ = -1;
    std::uint16_t porta_ = 0;
    std::thread fio_;
    // Atomic because the test thread reads enviados() while the serving thread increments it.
    std::atomic<std::size_t> enviados_ = 0;
};

// Lengths past 2^63 - 1, which libcurl does not keep, are over the limit too.
TEST(ApiArquivosLimite, TamanhoAnunciadoRecusaSemLerOCorpo) {
    // Values: 10485761 is 10*1024*1024 + 1; then 2^63 - 1, 2^63, 2^64, 2^64 + 5 and a 30-digit
    // number.
    for (const char* declarado : {"10485761", "9223372036854775807", "9223372036854775808", "18446744073709551616",
                                  "18446744073709551621", "123456789012345678901234567890"}) {
        SCOPED_TRACE(declarado);
        // Not chunked with a maximum of 0, so only the head is sent and the announced body never
        // comes.
        RespondedorCru servidor(std::string("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: ") +
                                    declarado + "\r\n\r\n",
                                false, 0);
        const auto inicio = std::chrono::steady_clock::now();
        auto baixado = criar_cliente_api("k", servidor.origem(), 10s).baixar_arquivo_nota(1);
        ASSERT_FALSE(baixado);
        EXPECT_EQ(baixado.error(), ErroApi{erro_api::Invalido{std::string(PASSA_DE_10_MB)}});
        // The client's timeout is 10 s and no body ever arrives, so finishing under 3 s shows the
        // refusal comes from the header alone.
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, 3s);
    }
}

TEST(ApiArquivosLimite, CorpoSemTamanhoParaNoLimite) {
    // 64 MiB, far past the limit, so a client that kept reading would show a much larger count.
    constexpr std::size_t SESSENTA_E_QUATRO_MB = 64ull * 1024 * 1024;
    RespondedorCru servidor("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nTransfer-Encoding: chunked\r\n\r\n",
                            true, SESSENTA_E_QUATRO_MB);
    auto baixado = criar_cliente_api("k", servidor.origem(), 10s).baixar_arquivo_nota(1);
    ASSERT_FALSE(baixado);
    EXPECT_EQ(baixado.error(), ErroApi{erro_api::Invalido{std::string(PASSA_DE_10_MB)}});
    // Reading stopped near the limit, not at the end of what the server had to send.
    EXPECT_LT(servidor.enviados(), SESSENTA_E_QUATRO_MB / 2);
}

TEST(ApiArquivosLimite, CorpoSemTamanhoDentroDoLimite) {
    // Three chunks: the count goes 0, 65536, 131072, 196608, then the loop stops and the zero
    // chunk closes the body at 196608 bytes, which is under the limit.
    RespondedorCru servidor("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nTransfer-Encoding: chunked\r\n\r\n",
                            true, 0x10000 * 3);
    auto baixado = criar_cliente_api("k", servidor.origem(), 10s).baixar_arquivo_nota(1);
    ASSERT_TRUE(baixado) << texto(baixado.error());
    EXPECT_EQ(baixado->size(), 0x10000u * 3);
}

}  // namespace
}  // namespace korvane

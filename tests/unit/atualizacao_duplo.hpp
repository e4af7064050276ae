// The update server double of the updater's tests: an HTTPS server on 127.0.0.1 with a
// throwaway certificate made at build time (KORVANE_CERT_TESTE, KORVANE_CHAVE_TLS_TESTE), which
// the test configuration trusts, which can also send a body slowly (a server that trickles); and
// minisign keys and signatures made with a throwaway key.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <korvane/atualizacao/atualizador.hpp>

#include "servidor_local.hpp"

namespace korvane::teste {

// The whole of a file; empty when it cannot be read.
inline std::string ler(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline std::string base64(std::string_view bytes) {
    std::string saida(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(saida.data(), saida.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    saida.resize(saida.size() - 1);  // the terminating zero
    return saida;
}

// A throwaway minisign key pair.
struct ParChaves {
    std::array<unsigned char, 32> publica{};
    std::array<unsigned char, 64> secreta{};
    std::array<unsigned char, 8> id{};

    ParChaves() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(publica.data(), secreta.data());
        randombytes_buf(id.data(), id.size());
    }

    // Base64 of the public-key file, the form of the build setting.
    std::string chave_publica() const {
        std::string bytes = "Ed";
        bytes.append(reinterpret_cast<const char*>(id.data()), id.size());
        bytes.append(reinterpret_cast<const char*>(publica.data()), publica.size());
        return base64("untrusted comment: minisign public key\n" + base64(bytes) + "\n");
    }

    std::string assinar_bytes(std::string_view mensagem) const {
        std::string sig(64, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(mensagem.data()), mensagem.size(), secreta.data());
        return sig;
    }

    // Base64 of the signature file of `conteudo` with the trusted comment `comentario`.
    std::string assinar(std::string_view conteudo, std::string_view comentario, bool pre_hash = true) const {
        std::string assinada(conteudo);
        if (pre_hash) {
            std::string resumo(crypto_generichash_BYTES_MAX, '\0');
            crypto_generichash(reinterpret_cast<unsigned char*>(resumo.data()), resumo.size(),
                               reinterpret_cast<const unsigned char*>(conteudo.data()), conteudo.size(), nullptr, 0);
            assinada = resumo;
        }
        const std::string sig = assinar_bytes(assinada);
        std::string linha = pre_hash ? "ED" : "Ed";
        linha.append(reinterpret_cast<const char*>(id.data()), id.size());
        linha += sig;
        const std::string global = assinar_bytes(sig + std::string(comentario));
        return base64("untrusted comment: signature\n" + base64(linha) + "\ntrusted comment: " +
                      std::string(comentario) + "\n" + base64(global) + "\n");
    }
};

// The HTTPS double: routes by path, each answered by the test's own handler.
class DuploAtualizacao {
public:
    using Rota = std::function<void(const httplib::Request&, httplib::Response&)>;

    DuploAtualizacao() {
        // A client that gives up on a trickling answer closes the connection under a write.
        std::signal(SIGPIPE, SIG_IGN);
        local_.servidor.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            Rota rota;
            {
                std::lock_guard trava(mutex_);
                pedidos_.push_back(req.path);
                aceites_.push_back(req.get_header_value("Accept"));
                for (const auto& [caminho, r] : rotas_)
                    if (caminho == req.path) rota = r;
            }
            if (rota) rota(req, res);
            else res.status = 404;
        });
        porta_ = local_.abrir();
        local_.servir();
    }

    void rota(std::string caminho, Rota r) {
        std::lock_guard trava(mutex_);
        rotas_.emplace_back(std::move(caminho), std::move(r));
    }
    void responder(std::string caminho, int status, std::string corpo, std::string tipo = "application/json") {
        rota(std::move(caminho), [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            if (!corpo.empty()) res.set_content(corpo, tipo.c_str());
        });
    }

    // Answers `corpo` (with its Content-Length) `pedaco` bytes at a time, `intervalo` apart; ends
    // when the body is sent, the client goes or the double stops.
    void gotejar(std::string caminho, std::string corpo, std::size_t pedaco, std::chrono::milliseconds intervalo,
                 std::string tipo = "application/octet-stream") {
        auto texto = std::make_shared<const std::string>(std::move(corpo));
        rota(std::move(caminho), [this, texto, pedaco, intervalo, tipo](const httplib::Request&,
                                                                         httplib::Response& res) {
            res.set_content_provider(
                texto->size(), tipo.c_str(),
                [this, texto, pedaco, intervalo](std::size_t desde, std::size_t, httplib::DataSink& sink) {
                    if (desde > 0 && !local_.esperar(intervalo)) return false;
                    return sink.write(texto->data() + desde, std::min(pedaco, texto->size() - desde));
                });
        });
    }

    std::string endereco(std::string_view caminho) const {
        return "https://127.0.0.1:" + std::to_string(porta_) + std::string(caminho);
    }
    int porta() const { return porta_; }
    std::vector<std::string> pedidos() {
        std::lock_guard trava(mutex_);
        return pedidos_;
    }
    std::vector<std::string> aceites() {
        std::lock_guard trava(mutex_);
        return aceites_;
    }

    // A configuration that trusts this double, for the running version `atual`.
    atualizacao::Configuracao configuracao(const ParChaves& chaves, std::string atual = "0.2.1") const {
        atualizacao::Configuracao c;
        c.endereco = endereco("/downloads/korvane-pluma/atualizacao-linux.json");
        c.chave_publica = chaves.chave_publica();
        c.tipo_instalador = "deb";
        c.versao_atual = std::move(atual);
        c.autoridades = KORVANE_CERT_TESTE;
        c.limite_conexao = std::chrono::milliseconds(5000);
        c.limite_parado = std::chrono::seconds(2);
        return c;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, Rota>> rotas_;
    std::vector<std::string> pedidos_;
    std::vector<std::string> aceites_;
    // Last, so that the server stops before the routes and records it serves from go.
    ServidorLocal<httplib::SSLServer> local_{"o duplo de atualização", KORVANE_CERT_TESTE, KORVANE_CHAVE_TLS_TESTE};
    int porta_ = 0;
};

inline constexpr std::string_view CAMINHO_MANIFESTO = "/downloads/korvane-pluma/atualizacao-linux.json";

}  // namespace korvane::teste

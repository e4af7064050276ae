// Mapping of error answers to ErroApi, the texts shown for them, and the Retry-After rule.
#include <gtest/gtest.h>

#include "korvane/servico/api.hpp"

namespace korvane {
namespace {

// One row of the parameterised table: the status and body given to ler_erro_api and the ErroApi it
// must produce. The lambda at the end of INSTANTIATE_TEST_SUITE_P turns nome into the test name,
// so each nome must be unique and a valid identifier.
struct CasoErro {
    const char* nome;
    std::uint16_t status;
    const char* corpo;  // JSON text, or nullptr for a body that was not JSON
    ErroApi esperado;
};

// Turns a case's body text into the Json that ler_erro_api reads. A nullptr body gives a
// default-built Json, which is how a body that was not JSON reaches the mapping. A literal that
// fails to parse is reported as a test failure, and the case still runs with a default Json.
Json corpo_de(const char* texto) {
    if (!texto) return Json();
    auto valor = analisar_json(texto);
    EXPECT_TRUE(valor.has_value()) << texto;
    return valor ? *valor : Json();
}

class ApiErroLido : public ::testing::TestWithParam<CasoErro> {};

// Every case passes 60 as the wait, so a 429 can only map to MuitasChamadas{60} here. On a
// mismatch, the shown text of the real result is printed, computed by a second call.
TEST_P(ApiErroLido, MapeiaStatusECorpo) {
    const CasoErro& caso = GetParam();
    EXPECT_EQ(ler_erro_api(caso.status, corpo_de(caso.corpo), 60), caso.esperado)
        << exibir_erro_api(ler_erro_api(caso.status, corpo_de(caso.corpo), 60));
}

using namespace erro_api;

// The rules these rows pin down. 401 is always ChaveInvalida, whatever the message. 403 keeps
// permissao_necessaria only when it is a string, so "" is kept and 7 is dropped. A message that is
// missing or not a string, or a body that is not an object, becomes "erro sem mensagem". 422 joins
// every string in the array members of errors with single spaces, skipping other values, and uses
// message only when that join is empty. Any other status, including 400 and 302, becomes Servidor
// and keeps its status.
INSTANTIATE_TEST_SUITE_P(
    Api, ApiErroLido,
    ::testing::Values(
        CasoErro{"chave_com_mensagem", 401, R"({"message":"expirou"})", {ChaveInvalida{}}},
        CasoErro{"permissao_sem_membro", 403, R"({"message":"sem acesso"})", {SemPermissao{"sem acesso", {}}}},
        CasoErro{"permissao_numero", 403, R"({"message":"m","permissao_necessaria":7})", {SemPermissao{"m", {}}}},
        CasoErro{"permissao_texto", 403, R"({"message":"m","permissao_necessaria":"notas:ler"})",
                 {SemPermissao{"m", "notas:ler"}}},
        CasoErro{"permissao_vazia", 403, R"({"message":"m","permissao_necessaria":""})", {SemPermissao{"m", ""}}},
        CasoErro{"nao_encontrado_html", 404, nullptr, {NaoEncontrado{"erro sem mensagem"}}},
        CasoErro{"nao_encontrado_mensagem", 404, R"({"message":"Nota não encontrada."})",
                 {NaoEncontrado{"Nota não encontrada."}}},
        CasoErro{"mensagem_nao_texto", 404, R"({"message":5})", {NaoEncontrado{"erro sem mensagem"}}},
        CasoErro{"corpo_array", 404, R"(["message"])", {NaoEncontrado{"erro sem mensagem"}}},
        CasoErro{"invalido_tres_textos", 422,
                 R"({"message":"dados","errors":{"titulo":["curto"],"url":["vazia","ruim"]}})",
                 {Invalido{"curto vazia ruim"}}},
        CasoErro{"invalido_pula_nao_textos", 422, R"({"errors":{"a":[1,"x",null],"b":"y","c":["z"]}})",
                 {Invalido{"x z"}}},
        CasoErro{"invalido_listas_vazias", 422, R"({"message":"dados","errors":{"a":[],"b":[]}})",
                 {Invalido{"dados"}}},
        CasoErro{"invalido_so_numeros", 422, R"({"message":"dados","errors":{"a":[1,2]}})", {Invalido{"dados"}}},
        CasoErro{"invalido_errors_array", 422, R"({"message":"dados","errors":["x"]})", {Invalido{"dados"}}},
        CasoErro{"invalido_sem_nada", 422, R"({"errors":{}})", {Invalido{"erro sem mensagem"}}},
        CasoErro{"invalido_mensagem_vazia", 422, R"({"message":""})", {Invalido{""}}},
        CasoErro{"muitas_chamadas", 429, R"({"message":"calma"})", {MuitasChamadas{60}}},
        CasoErro{"servidor_vazio", 500, nullptr, {Servidor{500, "erro sem mensagem"}}},
        CasoErro{"quatrocentos_nao_e_invalido", 400, R"({"message":"ruim"})", {Servidor{400, "ruim"}}},
        CasoErro{"redirecionamento", 302, nullptr, {Servidor{302, "erro sem mensagem"}}},
        CasoErro{"metodo", 405, R"({"message":"não"})", {Servidor{405, "não"}}}),
    [](const auto& info) { return std::string(info.param.nome); });

// SemPermissao, NaoEncontrado and Invalido show their message unchanged, even when it is empty.
// The permission held by SemPermissao is not shown. MuitasChamadas prints the full uint64 range,
// and Servidor and Rede add a fixed prefix.
TEST(ApiErroExibido, TextosDeCadaTipo) {
    const std::pair<ErroApi, std::string> casos[] = {
        {{ChaveInvalida{}}, "chave inválida, vencida ou revogada: crie uma nova em Perfil → Chaves de API"},
        {{SemPermissao{"Sem permissão.", "notas:ler"}}, "Sem permissão."},
        {{NaoEncontrado{"sumiu"}}, "sumiu"},
        {{Invalido{""}}, ""},
        {{MuitasChamadas{60}}, "muitas chamadas seguidas; tente de novo em 60 s"},
        {{MuitasChamadas{18446744073709551615u}}, "muitas chamadas seguidas; tente de novo em 18446744073709551615 s"},
        {{Servidor{500, "erro sem mensagem"}}, "erro 500 do servidor: erro sem mensagem"},
        {{Rede{"Timeout was reached"}}, "sem conexão com o Korvane: Timeout was reached"},
    };
    for (const auto& [erro, texto] : casos) EXPECT_EQ(exibir_erro_api(erro), texto);
}

// Follows a value from header to text. With no Retry-After header the wait is 60 s. With "+30" the
// header is parsed to 30 before ler_erro_api builds MuitasChamadas.
TEST(ApiErroExibido, RetryAfterChegaAoTexto) {
    EXPECT_EQ(exibir_erro_api(ler_erro_api(429, Json(), segundos_retry_after(std::nullopt))),
              "muitas chamadas seguidas; tente de novo em 60 s");
    EXPECT_EQ(exibir_erro_api(ler_erro_api(429, Json(), segundos_retry_after("+30"))),
              "muitas chamadas seguidas; tente de novo em 30 s");
}

// Only an optional single '+' followed by decimal digits is accepted, and leading zeros are
// allowed ("007" gives 7). Everything else falls back to 60: empty, a sign alone, a double sign, a
// minus, a fraction, an exponent, spaces, hex, or the HTTP-date form. The largest value returned
// is 18446744073709551614. The uint64 maximum 18446744073709551615, with or without '+', and any
// larger number also give 60.
TEST(ApiRetryAfter, Tabela) {
    const std::pair<std::optional<std::string_view>, std::uint64_t> casos[] = {
        {std::nullopt, 60},
        {"30", 30},
        {"+30", 30},
        {"0", 0},
        {"007", 7},
        {"18446744073709551614", 18446744073709551614u},
        {"18446744073709551615", 60},
        {"+18446744073709551615", 60},
        {"18446744073709551616", 60},
        {"99999999999999999999999", 60},
        {"", 60},
        {"+", 60},
        {"++3", 60},
        {"-1", 60},
        {"30.5", 60},
        {"1e3", 60},
        {" 30", 60},
        {"30 s", 60},
        {"0x10", 60},
        {"Wed, 21 Oct 2015 07:28:00 GMT", 60},
    };
    // The failure message names the header value, or "(sem cabeçalho)" when there is none.
    for (const auto& [valor, segundos] : casos)
        EXPECT_EQ(segundos_retry_after(valor), segundos) << (valor ? *valor : "(sem cabeçalho)");
}

}  // namespace
}  // namespace korvane

#pragma once

#include "app/api/api_envelope.h"
#include "kit/http/request_body.h"
#include "kit/http/request_options.h"
#include "kit/http/response.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <utility>

namespace vl::api {

// A request with only a method, a path and a body: no query, the client's time-outs.
kit::http::RequestOptions requestOptions(QByteArray method, QString path, kit::http::RequestBody body = {});

// Waits for the call and reads its answer's data envelope as a Dto.
template <class Dto>
QCoro::Task<Dto> dataAnswer(QCoro::Task<kit::http::Response> call) {
    const kit::http::Response response = co_await std::move(call);
    co_return Dto::fromJson(dataEnvelope(response.data));
}

} // namespace vl::api

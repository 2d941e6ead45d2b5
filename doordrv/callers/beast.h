// Boost.Beast and Asio for the web caller and its test, with the short
// names both use.
#pragma once

// <utility> before Asio: its awaitable.hpp uses std::exchange unincluded.
#include <utility>
// clang-format off
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
// clang-format on

namespace torniq::doordrv {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

}  // namespace torniq::doordrv

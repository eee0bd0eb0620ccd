// The script injected at document start into the top frame of the main view.
// `__VENDRA_INTERNALS__` is what the client tests for to know it runs in the
// desktop shell; `__VENDRA__` is the public interface built on it. Every call
// is a promise answered (or rejected) by the native side.
#pragma once

namespace vendra::desktop {

// Runs once per page: it returns early if `__VENDRA_INTERNALS__` is already set, and it defines
// neither global when the `__vendra` WebKit message handler is missing. `invoke` sends `{cmd,
// args}` with args defaulting to `{}`, and it turns a synchronous throw into a rejected promise.
// Callbacks are stored only in the page, in a Map per event name keyed by increasing ids, and are
// added only after the native side acknowledges `listen`. `emit` sends the event name without the
// payload, then calls the local callbacks with `{event, payload}`; a throwing callback is logged
// and the others still run.
inline constexpr const char* kBridgeScript = R"JS((function () {
  if (window.__VENDRA_INTERNALS__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__vendra;
  if (!handler) return;
  function invoke(cmd, args) {
    try {
      return handler.postMessage({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(e);
    }
  }
  var listeners = new Map();
  var nextId = 1;
  function listen(event, callback) {
    return invoke('plugin:event|listen', { event: String(event) }).then(function () {
      var id = nextId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, callback);
      return function unlisten() {
        var set = listeners.get(event);
        if (set) set.delete(id);
        return invoke('plugin:event|unlisten', { event: String(event), eventId: id });
      };
    });
  }
  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: String(event) }).then(function () {
      var set = listeners.get(event);
      if (set) set.forEach(function (cb) { try { cb({ event: event, payload: payload }); } catch (e) { console.error(e); } });
      return null;
    });
  }
  var internals = Object.freeze({
    invoke: invoke,
    metadata: Object.freeze({ currentWindow: Object.freeze({ label: 'main' }) })
  });
  var api = Object.freeze({
    invoke: invoke,
    app: Object.freeze({
      getVersion: function () { return invoke('plugin:app|version'); },
      getName: function () { return invoke('plugin:app|name'); },
      getIdentifier: function () { return invoke('plugin:app|identifier'); }
    }),
    event: Object.freeze({ listen: listen, emit: emit }),
    window: Object.freeze({
      minimize: function () { return invoke('plugin:window|minimize'); },
      maximize: function () { return invoke('plugin:window|maximize'); },
      unmaximize: function () { return invoke('plugin:window|unmaximize'); },
      toggleMaximize: function () { return invoke('plugin:window|internal_toggle_maximize'); },
      close: function () { return invoke('plugin:window|close'); },
      setTitle: function (title) { return invoke('plugin:window|set_title', { title: String(title) }); },
      startDragging: function () { return invoke('plugin:window|start_dragging'); },
      isMaximized: function () { return invoke('plugin:window|is_maximized'); },
      isMinimized: function () { return invoke('plugin:window|is_minimized'); },
      title: function () { return invoke('plugin:window|title'); },
      innerSize: function () { return invoke('plugin:window|inner_size'); }
    }),
    updater: Object.freeze({
      check: function () { return invoke('plugin:updater|check'); },
      downloadAndInstall: function () { return invoke('plugin:updater|download_and_install'); }
    })
  });
  Object.defineProperty(window, '__VENDRA_INTERNALS__', { value: internals });
  Object.defineProperty(window, '__VENDRA__', { value: api });
})();)JS";

}  // namespace vendra::desktop

// The shell's script interface, injected at document start into the top frame of pages of the
// program's own origin. Pages reach it through their bridge modules; it is not enumerable on
// window.
//
// Every frame of the view can post to the message handler. What tells the shell that a message
// comes from here is the bridge key: it lives only in this closure, and is handed to the
// handler's postMessage, taken before any page script has run, inside an object literal that
// triggers no setter. A frame of another origin cannot read this frame's closures.
(function () {
  "use strict";
  const origin = window.location.protocol + "//" + window.location.host;
  if (origin !== "@APP_ORIGIN@" || window.__WEBSHELL_INTERNALS__) return;

  const handler = window.webkit.messageHandlers["@HANDLER@"];
  const postMessage = Function.prototype.call.bind(handler.postMessage, handler);
  const bridgeKey = "@BRIDGE_KEY@";
  const localFileBase = "@LOCAL_FILE_BASE@";
  const callbacks = new Map();
  let nextCallbackId = 1;

  function transformCallback(callback, once) {
    const id = nextCallbackId++;
    callbacks.set(id, (payload) => {
      if (once) callbacks.delete(id);
      if (typeof callback === "function") callback(payload);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function encodeArguments(args) {
    if (args instanceof ArrayBuffer) args = new Uint8Array(args);
    if (ArrayBuffer.isView(args)) {
      const bytes = new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      let binary = "";
      for (let i = 0; i < bytes.length; i += 0x8000) {
        binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      }
      return { kind: "bytes", data: btoa(binary) };
    }
    return { kind: "json", data: JSON.stringify(args === undefined ? {} : args) };
  }

  // Resolves with the command's value; rejects with its error value itself (not an Error).
  function invoke(cmd, args) {
    let message;
    try {
      const { kind, data } = encodeArguments(args);
      message = { cmd: String(cmd), kind, data, key: bridgeKey };
    } catch (error) {
      return Promise.reject(String(error));
    }
    return postMessage(message).then((answer) => {
      const envelope = JSON.parse(answer);
      if (envelope.ok) return envelope.value;
      throw envelope.value;
    });
  }

  // The native side announces a channel message; the page collects it by its index.
  function notifyChannel(channel, index) {
    invoke("plugin:__channel__|fetch", { channel, index }).then(
      (message) => {
        const callback = callbacks.get(channel);
        if (callback) callback({ index, message });
      },
      (error) => console.error("channel " + channel + " message " + index + ": " + error),
    );
  }

  function convertFileSrc(filePath, protocol = "asset") {
    return localFileBase + encodeURIComponent(protocol) + "/" + encodeURIComponent(filePath);
  }

  Object.defineProperty(window, "__WEBSHELL_INTERNALS__", {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, convertFileSrc, notifyChannel }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();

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

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  function toBase64(value) {
    const bytes =
      value instanceof ArrayBuffer ? new Uint8Array(value) : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  function fromBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // Bytes as the whole arguments travel as the call's body; bytes as the value of a named
  // argument travel beside the JSON arguments, which name them "__BYTES__:<index>".
  function encodeArguments(args) {
    if (isBytes(args)) return { kind: "bytes", data: toBase64(args) };
    if (args === undefined) return { kind: "json", data: "{}" };
    const attachments = [];
    if (args !== null && typeof args === "object" && !Array.isArray(args)) {
      const named = {};
      for (const [key, value] of Object.entries(args)) {
        named[key] = isBytes(value) ? "__BYTES__:" + (attachments.push(toBase64(value)) - 1) : value;
      }
      args = named;
    }
    const message = { kind: "json", data: JSON.stringify(args) };
    if (attachments.length > 0) message.attachments = JSON.stringify(attachments);
    return message;
  }

  // Resolves with the command's value; rejects with its error value itself (not an Error).
  function invoke(cmd, args) {
    let message;
    try {
      const { kind, data, attachments } = encodeArguments(args);
      message = { cmd: String(cmd), kind, data, attachments, key: bridgeKey };
    } catch (error) {
      return Promise.reject(String(error));
    }
    return postMessage(message).then((answer) => {
      const envelope = JSON.parse(answer);
      if (envelope.ok) return envelope.bytes !== undefined ? fromBase64(envelope.bytes) : envelope.value;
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

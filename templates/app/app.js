// @ts-check
// The application's logic. Tideway serves its JS client under /_tideway/; tsconfig.json (and
// jsconfig.json) tell editors and tsc where its types are.
import { Tideway } from "/_tideway/tideway.js";

if (!Tideway) throw new Error("Open this page with tideway dev, run or serve.");
const { Filesystem, App } = Tideway.Plugins;

const $ = (/** @type {string} */ id) => /** @type {HTMLElement} */ (document.getElementById(id));
const note = /** @type {HTMLTextAreaElement} */ ($("note"));

function show(/** @type {string} */ text, failed = false) {
  $("status").textContent = text;
  $("status").classList.toggle("error", failed);
}

// Writes the note into the application's Documents folder, then reads it back.
$("save").addEventListener("click", async () => {
  try {
    await Filesystem.writeFile({ path: "note.txt", directory: "DOCUMENTS", data: note.value, encoding: "utf8" });
    show("Saved to Documents/note.txt");
  } catch (error) {
    show(/** @type {Error} */ (error).message, true);
  }
});

$("load").addEventListener("click", async () => {
  try {
    const { data } = await Filesystem.readFile({ path: "note.txt", directory: "DOCUMENTS", encoding: "utf8" });
    note.value = data;
    show("Read Documents/note.txt");
  } catch (error) {
    show(/** @type {Error} */ (error).message, true);
  }
});

// The App state now, and a listener for its changes (focus, minimise).
const { name, version } = await App.getInfo();
const { isActive } = await App.getState();
$("info").textContent = `${name} ${version}, ${isActive ? "active" : "in the background"}`;
$("state").textContent = isActive ? "active" : "inactive";

App.addListener("appStateChange", ({ isActive }) => {
  $("state").textContent = isActive ? "active" : "inactive";
  const item = document.createElement("li");
  item.textContent = `${new Date().toLocaleTimeString()}: ${isActive ? "active" : "inactive"}`;
  $("events").prepend(item);
});

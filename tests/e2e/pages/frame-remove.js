document.getElementById("removed").remove();
